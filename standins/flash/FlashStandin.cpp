// The stand-in's COM server: one class, registered under the board's Flash control CLSID, no ProgID.
#include "FlashControl.h"
#include "FlashStandinIds.h"

#include "framework/ComServer.h"

#include <olectl.h>

namespace {
const fw::ComClassEntry kClasses[] = {
    {&flash::kClsidFlashControl, nullptr, L"Apartment", fw::CreateComInstance<flash::FlashControl>,
     L"Daytide Flash control stand-in"},
};
} // namespace

FW_COM_SERVER_EXPORTS(fw::ComClassTable(kClasses))

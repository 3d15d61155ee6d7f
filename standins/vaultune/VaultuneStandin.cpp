// The protected-audio system stand-in's COM server: the content manager and the two handler classes.
#include "ContentManager.h"
#include "Handler.h"

#include "framework/ComServer.h"

namespace {

const fw::ComClassEntry kClasses[] = {
    {&CLSID_VltContentManager, L"Vaultune.VltContentManager", L"Both",
     fw::CreateComInstance<vaultune_standin::CContentManager>, L"VltContentManager (stand-in)"},
    {&CLSID_VltHandlerClass, L"Vaultune.VltHandlerClass", L"Both",
     vaultune_standin::CreateHandlerOf<&CLSID_VltHandlerClass>, L"VltHandlerClass (stand-in)"},
    {&CLSID_VlaHandlerClass, L"Vaultune.VlaHandlerClass", L"Both",
     vaultune_standin::CreateHandlerOf<&CLSID_VlaHandlerClass>, L"VlaHandlerClass (stand-in)"},
};

} // namespace

FW_COM_SERVER_EXPORTS(fw::ComClassTable(kClasses))

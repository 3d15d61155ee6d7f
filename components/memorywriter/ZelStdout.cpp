// ZelStdout.ax: the memory-writer filter's server, registered with its setup data through the filter mapper.
#include "ZelMemoryWriter.h"

#include "framework/ComServer.h"
#include "framework/FilterRegistration.h"

namespace {

HRESULT CreateMemoryWriter(REFIID iid, void** out)
{
    return fw::CreateComInstance<CZelMemoryWriter>(iid, out);
}

const fw::ComClassEntry kClasses[] = {
    {&CLSID_ZelMemoryWriter, nullptr, L"Both", CreateMemoryWriter, L"Norvane Zel Memory Writer"}};

const fw::FilterPinSetup kPins[] = {
    {L"Input", false, false, false, false, &CLSID_NULL, L"Output", &GUID_NULL, &GUID_NULL}};

const fw::FilterSetup kFilters[] = {{&CLSID_ZelMemoryWriter, L"Norvane Zel Memory Writer", MERIT_NORMAL, kPins, 1}};

} // namespace

FW_FILTER_SERVER_EXPORTS(fw::ComClassTable(kClasses), fw::FilterSetupTable(kFilters))

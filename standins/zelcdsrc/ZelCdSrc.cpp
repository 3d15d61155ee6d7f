// The stand-in ZelCdSrc.ax: its one filter class, registered as a filter server.
#include "CdSource.h"

#include "framework/FilterRegistration.h"

namespace {

const fw::ComClassEntry kClasses[] = {
    {&zelcd::kClsidCdSource, L"ZelCdSrc.CdSource.1", L"Both", fw::CreateComInstance<zelcdsrc::CCdSource>,
     L"Zel CD Source"},
};

const fw::FilterPinSetup kPins[] = {
    {L"Output", false, true, false, false, &CLSID_NULL, nullptr, &MEDIATYPE_Stream, &MEDIASUBTYPE_WAVE}};
const fw::FilterSetup kFilters[] = {{&zelcd::kClsidCdSource, L"Zel CD Source", MERIT_DO_NOT_USE, kPins, 1}};

} // namespace

FW_FILTER_SERVER_EXPORTS(fw::ComClassTable(kClasses), fw::FilterSetupTable(kFilters))

// The stand-in ZelNorvaneCDSrcWriter.ax: its one filter class, registered as a filter server.
#include "CdWriter.h"

#include "framework/FilterRegistration.h"

namespace {

const fw::ComClassEntry kClasses[] = {
    {&zelcd::kClsidCdWriter, L"ZelNorvaneCDSrcWriter.CdWriter.1", L"Both",
     fw::CreateComInstance<zelcdwriter::CCdWriter>, L"Zel CD Writer"},
};

const fw::FilterPinSetup kPins[] = {
    {L"Input", true, false, false, false, &CLSID_NULL, nullptr, &MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
const fw::FilterSetup kFilters[] = {{&zelcd::kClsidCdWriter, L"Zel CD Writer", MERIT_DO_NOT_USE, kPins, 1}};

} // namespace

FW_FILTER_SERVER_EXPORTS(fw::ComClassTable(kClasses), fw::FilterSetupTable(kFilters))

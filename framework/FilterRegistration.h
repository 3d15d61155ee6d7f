#pragma once
// Registration of a filter server: the server kit's COM keys, then each filter's setup data through the
// system's filter mapper (the legacy DirectShow filter category).
//
//   const fw::FilterPinSetup kPins[] = {{L"Input", false, false, false, false, &CLSID_NULL, L"Output",
//                                        &GUID_NULL, &GUID_NULL}};
//   const fw::FilterSetup kFilters[] = {{&kClsidMine, L"My Filter", MERIT_NORMAL, kPins, 1}};
//   FW_FILTER_SERVER_EXPORTS(fw::ComClassTable(kClasses), fw::FilterSetupTable(kFilters))
#include <windows.h>

#include <dshow.h>

#include "ComServer.h"

#include <cstddef>

namespace fw {

struct FilterPinSetup {
    const wchar_t* name;
    bool rendered;
    bool output;
    bool zero;
    bool many;
    const CLSID* connectsToFilter;
    const wchar_t* connectsToPin;
    const GUID* majorType; // one media type per pin
    const GUID* minorType;
};

struct FilterSetup {
    const CLSID* clsid;
    const wchar_t* name;
    DWORD merit;
    const FilterPinSetup* pins;
    UINT pinCount;
};

struct FilterSetupTable {
    template <size_t N> explicit FilterSetupTable(const FilterSetup (&filters)[N]) : entries(filters), count(N) {}
    const FilterSetup* entries;
    size_t count;
};

// DllRegisterServer: the COM keys, then the filters; a failure takes back what was written.
HRESULT RegisterFilterServer(const ComClassTable& classes, const FilterSetupTable& filters);
// DllUnregisterServer: the filters, then the COM keys.
HRESULT UnregisterFilterServer(const ComClassTable& classes, const FilterSetupTable& filters);

} // namespace fw

#define FW_FILTER_SERVER_EXPORTS(classes, filters)                                                                     \
    FW_COM_CLASS_EXPORTS(classes)                                                                                      \
    STDAPI DllRegisterServer()                                                                                         \
    {                                                                                                                  \
        return ::fw::RegisterFilterServer(classes, filters);                                                           \
    }                                                                                                                  \
    STDAPI DllUnregisterServer()                                                                                       \
    {                                                                                                                  \
        return ::fw::UnregisterFilterServer(classes, filters);                                                         \
    }

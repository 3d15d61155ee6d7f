#include "FilterRegistration.h"

#include "Handles.h"
#include "Result.h"

#include <vector>

namespace fw {
namespace {

HRESULT Mapper(ComPtr<IFilterMapper2>& mapper)
{
    return ::CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2, mapper.PutVoid());
}

HRESULT RegisterOne(IFilterMapper2* mapper, const FilterSetup& filter)
{
    std::vector<REGPINTYPES> types(filter.pinCount);
    std::vector<REGFILTERPINS> pins(filter.pinCount);
    for (UINT i = 0; i < filter.pinCount; ++i) {
        const FilterPinSetup& setup = filter.pins[i];
        types[i].clsMajorType = setup.majorType;
        types[i].clsMinorType = setup.minorType;
        pins[i].strName = const_cast<LPWSTR>(setup.name);
        pins[i].bRendered = setup.rendered;
        pins[i].bOutput = setup.output;
        pins[i].bZero = setup.zero;
        pins[i].bMany = setup.many;
        pins[i].clsConnectsToFilter = setup.connectsToFilter;
        pins[i].strConnectsToPin = setup.connectsToPin;
        pins[i].nMediaTypes = 1;
        pins[i].lpMediaType = &types[i];
    }
    REGFILTER2 data = {};
    data.dwVersion = 1;
    data.dwMerit = filter.merit;
    data.cPins = filter.pinCount;
    data.rgPins = pins.data();
    return mapper->RegisterFilter(*filter.clsid, filter.name, nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &data);
}

void UnregisterFilters(IFilterMapper2* mapper, const FilterSetupTable& filters)
{
    for (size_t i = 0; i < filters.count; ++i) {
        HRESULT hr = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *filters.entries[i].clsid);
        // Already gone is no failure.
        if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
            LogFailure(__FILE__, __LINE__, hr);
        }
    }
}

} // namespace

HRESULT RegisterFilterServer(const ComClassTable& classes, const FilterSetupTable& filters)
{
    return ComGuard([&]() -> HRESULT {
        ScopedCoInit com(COINIT_APARTMENTTHREADED);
        RETURN_IF_FAILED(ComRegisterServer(classes));
        ComPtr<IFilterMapper2> mapper;
        HRESULT hr = Mapper(mapper);
        for (size_t i = 0; SUCCEEDED(hr) && i < filters.count; ++i) {
            hr = RegisterOne(mapper.Get(), filters.entries[i]);
        }
        if (FAILED(hr)) {
            LogFailure(__FILE__, __LINE__, hr);
            if (mapper) {
                UnregisterFilters(mapper.Get(), filters);
            }
            ComUnregisterServer(classes);
        }
        return hr;
    });
}

HRESULT UnregisterFilterServer(const ComClassTable& classes, const FilterSetupTable& filters)
{
    return ComGuard([&]() -> HRESULT {
        ScopedCoInit com(COINIT_APARTMENTTHREADED);
        ComPtr<IFilterMapper2> mapper;
        HRESULT hr = Mapper(mapper);
        if (SUCCEEDED(hr)) {
            UnregisterFilters(mapper.Get(), filters);
        }
        HRESULT comResult = ComUnregisterServer(classes);
        return FAILED(hr) ? hr : comResult;
    });
}

} // namespace fw

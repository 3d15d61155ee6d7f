#pragma once
// What the CD plug-in tests share: the plug-in and the framework's descriptors created from beside the test
// program, as the framework creates them; a virtual CD drive with its disc; recorders of device and converter
// events; the cdaudio MCI fake named as the prefix's CD audio driver.
#include "tests/support/TestSupport.h"
#include "tests/support/VirtualCd.h"

#include "framework/Handles.h"
#include "plugins/cd/CdIds.h"
#include "plugins/contract/ComponentLoader.h"
#include "plugins/contract/MediaProperties.h"
#include "plugins/contract/KavCs.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace cdtest {

using namespace ts;

inline fw::ComPtr<IKavCsClass> PluginClass()
{
    fw::ComPtr<IKavCsClass> object;
    EXPECT_EQ(S_OK, CreateInstanceFromModuleFolder(nullptr, cdplugin::kFileName, cdplugin::kClsidClass, nullptr,
                                                   CLSCTX_INPROC_SERVER, IID_IKavCsClass, object.PutVoid()));
    return object;
}

inline fw::ComPtr<IKavCsMedia> Descriptor()
{
    fw::ComPtr<IKavCsMedia> media;
    EXPECT_EQ(S_OK, CreateInstanceFromModuleFolder(nullptr, L"KavCs.dll", CLSID_KavCsMedia, nullptr,
                                                   CLSCTX_INPROC_SERVER, IID_IKavCsMedia, media.PutVoid()));
    return media;
}

// A CD source for a drive: 11112 = 1 and 11113 = drive (none when drive < 0).
inline fw::ComPtr<IKavCsMedia> CdSource(int drive, bool mci = false)
{
    fw::ComPtr<IKavCsMedia> media = Descriptor();
    EXPECT_EQ(S_OK, kavcs::PutLong(media.Get(), kavcs::kPropMediaKind, kavcs::kKindCd));
    if (drive >= 0) {
        EXPECT_EQ(S_OK, kavcs::PutLong(media.Get(), kavcs::kPropDrive, drive));
    }
    if (mci) {
        EXPECT_EQ(S_OK, kavcs::PutLong(media.Get(), kavcs::kPropUseMciPlayer, 1));
    }
    EXPECT_EQ(S_OK, kavcs::PutString(media.Get(), kavcs::kPropKey, L"cd-key"));
    return media;
}

inline fw::ComPtr<IKavCsMedia> SoundDevice()
{
    fw::ComPtr<IKavCsMedia> media = Descriptor();
    EXPECT_EQ(S_OK, kavcs::PutLong(media.Get(), kavcs::kPropMediaKind, kavcs::kKindSoundDevice));
    return media;
}

inline std::wstring StringOf(const VARIANT& v)
{
    return v.vt == VT_BSTR && v.bstrVal ? std::wstring(v.bstrVal) : std::wstring();
}

template <typename T> std::wstring StringProperty(T* item, LONG id, HRESULT* result = nullptr)
{
    fw::ScopedVariant v;
    HRESULT hr = item->GetProperty(id, v.Put());
    if (result) {
        *result = hr;
    }
    return StringOf(v.Get());
}

template <typename T> LONGLONG NumberProperty(T* item, LONG id)
{
    fw::ScopedVariant v;
    if (FAILED(item->GetProperty(id, v.Put()))) {
        return -99999;
    }
    return v.Get().vt == VT_I8 ? v.Get().llVal : v.Get().vt == VT_I4 ? v.Get().lVal : -99998;
}

// Lives on the test's stack; plug-ins keep callbacks without a reference.
class DeviceRecorder : public IKavCsDeviceCallback {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IKavCsDeviceCallback)) {
            *out = static_cast<IKavCsDeviceCallback*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnDeviceEvent(const GUID*, IUnknown* device, LONG event, VARIANT) override
    {
        fw::ComPtr<IKavCsMedia> media;
        LONG drive = -1;
        std::wstring name;
        if (device && SUCCEEDED(device->QueryInterface(IID_IKavCsMedia, media.PutVoid()))) {
            kavcs::ReadLong(media.Get(), kavcs::kPropDrive, &drive);
            name = StringProperty(media.Get(), kavcs::kPropDeviceName);
        }
        events.push_back({event, drive, name});
        return S_OK;
    }
    struct Event {
        LONG event;
        LONG drive;
        std::wstring name;
    };
    std::vector<Event> events;
};

struct ConverterEvent {
    std::wstring key;
    LONG event;
    LONG state;
    VARTYPE dataType;
    LONG data;
    std::wstring path; // 500 of a descriptor in the data
    LONGLONG length;   // 400 of a descriptor in the data
};

class ConverterRecorder : public IKavCsConverterCallback {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IKavCsConverterCallback)) {
            *out = static_cast<IKavCsConverterCallback*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnEvent(BSTR key, LONG event, LONG state, VARIANT data) override
    {
        ConverterEvent e{key ? key : L"", event, state, data.vt, data.vt == VT_I4 ? data.lVal : -1, L"", -1};
        fw::ComPtr<IKavCsMedia> media;
        if (data.vt == VT_UNKNOWN && data.punkVal &&
            SUCCEEDED(data.punkVal->QueryInterface(IID_IKavCsMedia, media.PutVoid()))) {
            e.path = StringProperty(media.Get(), kavcs::kPropPath);
            e.length = NumberProperty(media.Get(), kavcs::kPropSize);
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            events.push_back(e);
        }
        return S_OK;
    }
    std::vector<ConverterEvent> Events()
    {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }
    bool Has(LONG event)
    {
        for (const ConverterEvent& e : Events()) {
            if (e.event == event) {
                return true;
            }
        }
        return false;
    }
    std::mutex lock;
    std::vector<ConverterEvent> events;
};

// Names the cdaudio MCI fake beside the test program as the prefix's CD audio driver for the test's life.
class CdAudioDriver {
public:
    CdAudioDriver();
    ~CdAudioDriver();
};

} // namespace cdtest

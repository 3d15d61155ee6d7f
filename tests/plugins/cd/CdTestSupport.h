#pragma once
// What the CD plug-in tests share: the plug-in and the framework's descriptors created from beside the test
// program, as the framework creates them; a virtual CD drive with its disc (the event
// recorders are tests/support/EventRecorder.h); the cdaudio MCI fake named as the prefix's CD audio driver.
#include "tests/support/EventRecorder.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VirtualCd.h"

#include "framework/Handles.h"
#include "plugins/cd/CdIds.h"
#include "base/ComponentLoader.h"
#include "plugins/kit/MediaProperties.h"
#include "contracts/kavcs/KavCs.h"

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

// The class's drive object for a CD source of `drive` (none when drive < 0); null when the class refuses it.
inline fw::ComPtr<IKavCsCdObject> DriveObject(IKavCsClass* cls, int drive)
{
    fw::ComPtr<IKavCsObject> object;
    fw::ComPtr<IKavCsCdObject> cd;
    EXPECT_EQ(S_OK, cls->GetObject(&IID_IKavCsMedia, CdSource(drive).Get(), &IID_IKavCsObject, object.PutVoid()));
    if (object) {
        EXPECT_EQ(S_OK, object.As(IID_IKavCsCdObject, cd));
    }
    return cd;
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

// The path of a file beside the test program.
std::wstring BesideProgram(const wchar_t* name);

// Names the cdaudio MCI fake beside the test program as the prefix's CD audio driver for the test's life.
class CdAudioDriver {
public:
    CdAudioDriver();
    ~CdAudioDriver();
};

} // namespace cdtest

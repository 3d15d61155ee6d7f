#pragma once
// What the plug-in tests share: the framework's descriptors created from the stand-in framework beside the
// test program, as the plug-ins' users create them, and the converter event recorder.
#include "framework/Handles.h"
#include "tests/support/EventRecorder.h"
#include "base/ComponentLoader.h"
#include "contracts/kavcs/KavCs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace plugintest {

// A framework descriptor; kind 0 leaves 11112 out, an empty path leaves 500 out, so does an empty key 11114.
inline fw::ComPtr<IKavCsMedia> Descriptor(LONG kind, const std::wstring& path = {}, const std::wstring& key = {})
{
    fw::ComPtr<IKavCsMedia> media;
    EXPECT_EQ(S_OK, CreateInstanceFromModuleFolder(nullptr, L"KavCs.dll", CLSID_KavCsMedia, nullptr,
                                                   CLSCTX_INPROC_SERVER, IID_IKavCsMedia, media.PutVoid()));
    if (!media) {
        return media;
    }
    VARIANT v;
    ::VariantInit(&v);
    if (kind != 0) {
        v.vt = VT_I4;
        v.lVal = kind;
        EXPECT_EQ(S_OK, media->PutProperty(kavcs::kPropMediaKind, v));
    }
    if (!path.empty()) {
        fw::ScopedBstr text(path.c_str());
        v.vt = VT_BSTR;
        v.bstrVal = text.Get();
        EXPECT_EQ(S_OK, media->PutProperty(kavcs::kPropPath, v));
    }
    if (!key.empty()) {
        fw::ScopedBstr text(key.c_str());
        v.vt = VT_BSTR;
        v.bstrVal = text.Get();
        EXPECT_EQ(S_OK, media->PutProperty(kavcs::kPropKey, v));
    }
    return media;
}

inline void PutLong(IKavCsMedia* media, LONG id, LONG value)
{
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    EXPECT_EQ(S_OK, media->PutProperty(id, v));
}

inline void PutLongLong(IKavCsMedia* media, LONG id, LONGLONG value)
{
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I8;
    v.llVal = value;
    EXPECT_EQ(S_OK, media->PutProperty(id, v));
}

inline void PutText(IKavCsMedia* media, LONG id, const std::wstring& value)
{
    fw::ScopedBstr text(value.c_str());
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = text.Get();
    EXPECT_EQ(S_OK, media->PutProperty(id, v));
}

using EventRecorder = ts::EventRecorder;

} // namespace plugintest

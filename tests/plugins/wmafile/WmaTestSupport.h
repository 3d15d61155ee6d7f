#pragma once
// What the WMA plug-in tests share: the plug-in created from beside the test program, as the framework
// creates it, and the plug-in tests' descriptors and event recorder.
#include "tests/plugins/PluginTestSupport.h"
#include "plugins/wmafile/WmaFileIds.h"

namespace wmatest {

inline fw::ComPtr<IKavCsClass> PluginClass()
{
    fw::ComPtr<IKavCsClass> object;
    EXPECT_EQ(S_OK, CreateInstanceFromModuleFolder(nullptr, wmafile::kFileName, wmafile::kClsidWmaFileClass, nullptr,
                                                   CLSCTX_INPROC_SERVER, IID_IKavCsClass, object.PutVoid()));
    return object;
}

using plugintest::Descriptor;
using plugintest::EventRecorder;

} // namespace wmatest

#pragma once
// What the manager tests know of their two small plug-ins, built from TestPlugin.cpp beside the test.
#include <windows.h>

namespace kavcstest {

// TestDevice.KAVCS: kind 1, a device class with one drive. {BFF911C3-F301-4115-A195-BD9BB06D076D}
inline constexpr CLSID kClsidTestDevice = {
    0xBFF911C3, 0xF301, 0x4115, {0xA1, 0x95, 0xBD, 0x9B, 0xB0, 0x6D, 0x07, 0x6D}};
// TestFile.KAVCS: kind 2. {E847F261-33E1-49F4-BEEA-467C0D002F63}
inline constexpr CLSID kClsidTestFile = {0xE847F261, 0x33E1, 0x49F4, {0xBE, 0xEA, 0x46, 0x7C, 0x0D, 0x00, 0x2F, 0x63}};

// Properties of the plug-ins' objects and converters (IKavCsItem): the class that made it (VT_BSTR "device"
// or "file") and the manager it received (VT_UNKNOWN).
constexpr LONG kPropMadeBy = 90001;
constexpr LONG kPropManager = 90002;

inline constexpr wchar_t kDriveTitle[] = L"Test drive";

} // namespace kavcstest

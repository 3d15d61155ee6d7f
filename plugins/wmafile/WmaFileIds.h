#pragma once
// The WMA plug-in's identifiers: its two classes, their registration, and the player control it hosts.
#include <windows.h>

namespace wmafile {

// KavCsWmaFileClass, the class object named by KavCsGetClassInfo (IKavCsClass).
inline constexpr CLSID kClsidWmaFileClass = {
    0x4176130D, 0xA196, 0x458A, {0x91, 0x55, 0x4C, 0xBF, 0xF0, 0x85, 0xCA, 0x93}};
// KavCsWmaFileConverter, the player (IKavCsConverter, IKavCsPlayer, IKavCsAudioControl).
inline constexpr CLSID kClsidWmaFileConverter = {
    0xD54A6F34, 0x497D, 0x49E2, {0xB2, 0x4C, 0x53, 0x88, 0x2F, 0x37, 0xD6, 0xC1}};
inline constexpr GUID kLibidWmaFile = {0xDEDAEFDD, 0xC0F5, 0x483C, {0x9F, 0x12, 0x21, 0x31, 0x95, 0x8A, 0xF4, 0x46}};
inline constexpr GUID kAppIdWmaFile = {0x14ADCCF2, 0x0D7A, 0x4DCB, {0xB0, 0x0E, 0xE9, 0x25, 0x27, 0x75, 0x23, 0x90}};

inline constexpr wchar_t kFileName[] = L"KavCsWmaFile.KAVCS";
inline constexpr wchar_t kClassProgId[] = L"KavCsWmaFile.KavCsWmaFileClass.1";
inline constexpr wchar_t kClassProgIdIndependent[] = L"KavCsWmaFile.KavCsWmaFileClass";
inline constexpr wchar_t kConverterProgId[] = L"KavCsWmaFile.KavCsWmaFileConverter.1";
inline constexpr wchar_t kConverterProgIdIndependent[] = L"KavCsWmaFile.KavCsWmaFileConverter";

// The child window that hosts the control, and the control it creates (the media player's CLSID string).
inline constexpr wchar_t kHostWindowClass[] = L"AtlAxWin71";
inline constexpr wchar_t kPlayerControl[] = L"{6BF52A52-394A-11d3-B153-00C04F79FAA6}";

// What GetPlayCaps writes.
constexpr ULONG kPlayCaps = 0x31F;

} // namespace wmafile

#pragma once
// The protected-audio plug-in's identifiers: its classes, their registration and its window message.
#include <windows.h>

namespace vltfile {

// KavCsVltFileClass, the class object named by KavCsGetClassInfo (IKavCsClass).
inline constexpr CLSID kClsidVltFileClass = {
    0xDF66B86F, 0x2057, 0x49DE, {0xB4, 0x66, 0x30, 0x09, 0x41, 0x46, 0x01, 0xA1}};
// KavCsVltFileObject (IKavCsObject, IKavCsItem); made by the class only.
inline constexpr CLSID kClsidVltFileObject = {
    0x5EF549C7, 0x8EC0, 0x4D6A, {0xBA, 0x03, 0x80, 0x75, 0x87, 0x3E, 0x42, 0x33}};
// KavCsVltFileBinaryProperty (IKavCsBinaryProperty).
inline constexpr CLSID kClsidVltFileBinaryProperty = {
    0x2BBFEAAB, 0x7499, 0x40B5, {0xAC, 0x34, 0xEA, 0x4B, 0x52, 0x6C, 0x41, 0x4F}};
// KavCsVltFileConverterForPlayback, the player.
inline constexpr CLSID kClsidVltFilePlayer = {
    0x4D3BC2A4, 0x9ACA, 0x4E08, {0xA3, 0x3D, 0xF3, 0xA7, 0xBB, 0xC7, 0x3F, 0xA5}};
// KavCsVltFileConverter, the inert converter registered beside the player.
inline constexpr CLSID kClsidVltFileConverter = {
    0x2987ED35, 0x37BD, 0x4B34, {0xAF, 0xC1, 0xC4, 0xD5, 0x98, 0xE5, 0x94, 0xD9}};
inline constexpr GUID kLibidVltFile = {0x394D5EB2, 0xE4D7, 0x4609, {0xA2, 0x69, 0x3D, 0xE5, 0x60, 0x80, 0x83, 0x4C}};
inline constexpr GUID kAppIdVltFile = {0x5C0B7E31, 0x8D62, 0x4F1A, {0x9B, 0x4E, 0x27, 0xD1, 0x3A, 0x60, 0xC5, 0x18}};

inline constexpr wchar_t kClassProgId[] = L"KavCsVltFile.KavCsVltFileClass.1";
inline constexpr wchar_t kClassProgIdIndependent[] = L"KavCsVltFile.KavCsVltFileClass";
// ProgIDs hold at most 39 characters: a longer versioned one is its base cut to 37 with ".1".
inline constexpr wchar_t kBinaryProgId[] = L"KavCsVltFile.KavCsVltFileBinaryProper.1";
inline constexpr wchar_t kBinaryProgIdIndependent[] = L"KavCsVltFile.KavCsVltFileBinaryProperty";
// "KavCsVltFile.KavCsVltFileConverterForPlayback" cut the same way.
inline constexpr wchar_t kPlayerProgId[] = L"KavCsVltFile.KavCsVltFileConverterFor.1";
inline constexpr wchar_t kPlayerProgIdIndependent[] = L"KavCsVltFile.KavCsVltFileConverterForPl";
inline constexpr wchar_t kConverterProgId[] = L"KavCsVltFile.KavCsVltFileConverter.1";
inline constexpr wchar_t kConverterProgIdIndependent[] = L"KavCsVltFile.KavCsVltFileConverter";

// The message the handler players post their events with.
inline constexpr wchar_t kPlayerEventMessage[] = L"VltPcPlayerEvent";

} // namespace vltfile

#pragma once
// The CD plug-in's identifiers: its classes and their registration, its own interfaces, and the components it
// creates beside itself.
#include <windows.h>

namespace cdplugin {

inline constexpr CLSID kClsidClass = {0x3A1CC567, 0xD82A, 0x4666, {0xB1, 0x0B, 0x85, 0x31, 0x54, 0x80, 0xBD, 0x1C}};
inline constexpr CLSID kClsidObject = {0x315B095E, 0xDA85, 0x473E, {0xAD, 0x51, 0x22, 0x0D, 0xD2, 0x38, 0x1B, 0xA4}};
inline constexpr CLSID kClsidTrack = {0x058DD7BE, 0x4047, 0x4ECD, {0xB2, 0xF1, 0x45, 0x4F, 0xE4, 0x54, 0x5D, 0xE6}};
inline constexpr CLSID kClsidBinaryProperty = {
    0x13973DDB, 0xE482, 0x4C8D, {0xA8, 0xEC, 0x18, 0x74, 0xE5, 0xEB, 0x0C, 0xF1}};
inline constexpr CLSID kClsidPlayer = {0x88190F89, 0x1BA5, 0x4B84, {0x9E, 0x45, 0x66, 0xE9, 0xCE, 0xE8, 0x48, 0x98}};
inline constexpr CLSID kClsidMciPlayer = {0xB2057DA1, 0x2F8B, 0x4FBB, {0x8A, 0xB5, 0xF9, 0x29, 0x50, 0x3D, 0x91, 0xCE}};
inline constexpr CLSID kClsidConverter = {0x6AAAF693, 0xDC76, 0x42EE, {0xBA, 0x01, 0x65, 0x63, 0x41, 0x4C, 0x2E, 0xEB}};
inline constexpr GUID kLibid = {0xE85E47D8, 0xF74C, 0x4B56, {0x89, 0x67, 0x61, 0xC1, 0x5D, 0xEA, 0x1B, 0x7E}};
inline constexpr GUID kAppId = {0x1D80E933, 0xC275, 0x48BA, {0xB5, 0xA5, 0x4A, 0x01, 0x5E, 0x2D, 0xD0, 0x70}};

// The class's formats interface.
inline constexpr IID kIidCdFormats = {0x26929C09, 0x10D8, 0x4F59, {0xB7, 0x1B, 0x3F, 0xF6, 0x34, 0x02, 0xE4, 0xE6}};

inline constexpr wchar_t kFileName[] = L"KavCsCd.KAVCS";
inline constexpr wchar_t kClassString[] = L"{3A1CC567-D82A-4666-B10B-85315480BD1C}";

// The files of the CD writer components beside the plug-in: the facade, the data writer (drive and medium
// queries) and the disc-information and CD-TEXT component. Their classes and interfaces are their contracts'.
inline constexpr wchar_t kWriterFacadeFile[] = L"NorvaneCDWriterXk.dll";
inline constexpr wchar_t kDataWriterFile[] = L"PrimoWriterXk.dll";
inline constexpr wchar_t kDetectFile[] = L"NorvaneCDDetectXk.dll";

inline constexpr wchar_t kFrameworkFile[] = L"KavCs.dll";

// Raw CD audio as WAV: file type 264, codec 256, one bit rate.
constexpr LONG kWavMajor = 264;
constexpr LONG kWavMinor = 256;
constexpr LONG kWavBitRate = 1411200;

// The CD source's byte rate: 176.4 bytes per millisecond.
constexpr LONGLONG kBytesPer10Ms = 1764;

constexpr int kMaxTracks = 99;
constexpr int kRecordCount = 100;

} // namespace cdplugin

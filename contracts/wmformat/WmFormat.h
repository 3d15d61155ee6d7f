#pragma once
// What the WMA file component calls of the Windows Media Format library beyond the toolchain's wmsdkidl.h:
// the metadata editor's second interface, the picture record, the stream kinds the header does not name,
// and the table through which the component reaches the library's two creation functions.
#include <windows.h>

#include <wmsdkidl.h>

// {203CFFE3-2E18-4FDF-B59D-6E71530534CF}
inline constexpr IID kIidWMMetadataEditor2 = {
    0x203CFFE3, 0x2E18, 0x4FDF, {0xB5, 0x9D, 0x6E, 0x71, 0x53, 0x05, 0x34, 0xCF}};

struct IWMMetadataEditor2 : public IWMMetadataEditor {
    virtual HRESULT STDMETHODCALLTYPE OpenEx(const WCHAR* fileName, DWORD desiredAccess, DWORD shareMode) = 0;
};

// The value of a "WM/Picture" attribute (binary): 17 bytes on this 32-bit machine, no padding. What the
// library hands out points into the same buffer, behind the record.
#pragma pack(push, 1)
struct WM_PICTURE {
    LPWSTR pwszMIMEType;
    BYTE bPictureType;
    LPWSTR pwszDescription;
    DWORD dwDataLen;
    BYTE* pbData;
};
#pragma pack(pop)
static_assert(sizeof(WM_PICTURE) == 17, "the picture record is packed");

// Stream kinds besides audio and video (WMMEDIATYPE_Audio, WMMEDIATYPE_Video in wmsdkidl.h).
// {73636D64-0000-0010-8000-00AA00389B71}
inline constexpr GUID kWmMediaTypeScript = {
    0x73636D64, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// {D9E47579-930E-4427-ADFC-AD80F290E470}
inline constexpr GUID kWmMediaTypeFileTransfer = {
    0xD9E47579, 0x930E, 0x4427, {0xAD, 0xFC, 0xAD, 0x80, 0xF2, 0x90, 0xE4, 0x70}};
// {34A50FD8-8AA5-4386-81FE-A0EFE0488E31}
inline constexpr GUID kWmMediaTypeImage = {
    0x34A50FD8, 0x8AA5, 0x4386, {0x81, 0xFE, 0xA0, 0xEF, 0xE0, 0x48, 0x8E, 0x31}};
// {9BBA1EA7-5AB2-4829-BA57-0940209BCF3E}
inline constexpr GUID kWmMediaTypeText = {0x9BBA1EA7, 0x5AB2, 0x4829, {0xBA, 0x57, 0x09, 0x40, 0x20, 0x9B, 0xCF, 0x3E}};

// The format type of an audio stream's WAVEFORMATEX. {05589F81-C356-11CE-BF01-00AA0055595A}
inline constexpr GUID kWmFormatWaveFormatEx = {
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// The rights a reader is created with: playback only (WMT_RIGHTS).
constexpr DWORD kWmRightPlayback = 0x00000001;

// The result for an attribute that a file does not have.
constexpr HRESULT kWmAttributeMissing = static_cast<HRESULT>(0xC00D07F0);

using WMCreateEditorFn = HRESULT(WINAPI*)(IWMMetadataEditor** editor);
using WMCreateReaderFn = HRESULT(WINAPI*)(IUnknown* reserved, DWORD rights, IWMReader** reader);

// The two creation functions the component calls. Each entry starts as the system library's (wmvcore.dll
// from the system folder), or null when it lacks one.
struct MediaFormatCalls {
    DWORD size; // sizeof(MediaFormatCalls): a replacement refuses a table of another layout
    WMCreateEditorFn WMCreateEditor;
    WMCreateReaderFn WMCreateReader;
};

// A replacement library (named by its file name beside the component in DAYTIDE_WMFORMAT_STANDIN, for tests
// where the system library only stubs) exports this; it puts its own functions in place of entries that do not
// work and leaves the others. FALSE leaves the table as it was.
using InstallMediaFormatStandinFn = BOOL(WINAPI*)(MediaFormatCalls* calls);
constexpr const char* kInstallMediaFormatStandin = "InstallMediaFormatStandin";
constexpr const wchar_t* kMediaFormatStandinVariable = L"DAYTIDE_WMFORMAT_STANDIN";

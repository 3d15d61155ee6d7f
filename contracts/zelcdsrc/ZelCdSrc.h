#pragma once
// The outside CD filters and encoder that the CD plug-in calls: the CD source filter of ZelCdSrc.ax, the CD
// writer filter of ZelNorvaneCDSrcWriter.ax and the encoder of ZelEncoder.dll, with the notification sink
// that the plug-in hands the two filters. Slot numbers count from 0 with IUnknown's three first. A slot the
// plug-in never calls is a placeholder without arguments (nobody calls it).
#include <windows.h>
#include <unknwn.h>

namespace zelcd {

// {A73A9472-F826-4A95-A2FE-6A3A9C85A3B7}: the source filter (IBaseFilter, IFileSourceFilter, IZelCdSrcControl).
inline constexpr CLSID kClsidCdSource = {0xA73A9472, 0xF826, 0x4A95, {0xA2, 0xFE, 0x6A, 0x3A, 0x9C, 0x85, 0xA3, 0xB7}};
inline constexpr IID kIidCdSourceControl = {
    0xCEBC4030, 0xACBA, 0x4F90, {0xBE, 0x66, 0x03, 0xF3, 0x25, 0x61, 0x94, 0xB5}};
// {C03B4CD5-8270-4374-9A2F-8DCB3A3C819B}: the writer filter (IBaseFilter, IZelCdSrcWriterControl).
inline constexpr CLSID kClsidCdWriter = {0xC03B4CD5, 0x8270, 0x4374, {0x9A, 0x2F, 0x8D, 0xCB, 0x3A, 0x3C, 0x81, 0x9B}};
inline constexpr IID kIidCdWriterControl = {
    0x7FF05822, 0x3AD5, 0x4964, {0x9A, 0xC5, 0x9B, 0xFD, 0xCE, 0x22, 0xCA, 0x9D}};
// {428BE995-E6A8-40D1-9ED3-9B2D116CB886}: the encoder (IZelEncoder).
inline constexpr CLSID kClsidEncoder = {0x428BE995, 0xE6A8, 0x40D1, {0x9E, 0xD3, 0x9B, 0x2D, 0x11, 0x6C, 0xB8, 0x86}};
inline constexpr IID kIidEncoder = {0xE34A6824, 0x9097, 0x4787, {0x84, 0xF6, 0x4F, 0x7E, 0x65, 0x0F, 0x51, 0xE3}};
inline constexpr IID kIidEncoderSettings = {
    0x7F77FE27, 0x5270, 0x4C8B, {0xB0, 0xF1, 0x5A, 0xAE, 0x5B, 0xB6, 0xA6, 0xB8}};
// The sink that the plug-in's objects hand the filters (SetNotify).
inline constexpr IID kIidCdNotify = {0xB92FFB6C, 0xB377, 0x4D99, {0x93, 0x28, 0x55, 0x3A, 0x14, 0x3C, 0x83, 0x01}};

inline constexpr wchar_t kSourceFile[] = L"ZelCdSrc.ax";
inline constexpr wchar_t kWriterFile[] = L"ZelNorvaneCDSrcWriter.ax";
inline constexpr wchar_t kEncoderFile[] = L"ZelEncoder.dll";

// Output file type of the raw CD audio written as WAV: (264 << 16) | 256.
constexpr ULONG kFileTypeWav = 0x01080100;

// Notification codes of the source filter (Notify's code): a track began (lParam its number from 1), the
// last track ended, and two failures of the reading (lParam the filter's value).
enum SourceNotify : LONG {
    kNotifyTrackBegan = 101,
    kNotifyLastTrackEnded = 102,
    kNotifyReadStopped = 103,
    kNotifyDiscGone = 104,
};
// Notification codes of the writer filter.
enum WriterNotify : LONG {
    kNotifyWriterFailed = 202,
    kNotifyItemWritten = 200,
    kNotifyRunWritten = 201,
    kNotifyReaderStopped = 203,
    kNotifyNextAnnounced = 204,
};

} // namespace zelcd

// Implemented by the plug-in's objects; called on the filters' threads.
struct IKavCsCdNotify : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Notify(LONG code, LONG wParam, LONG lParam) = 0; // 3
};

// The source filter's control. Tracks count from 1.
struct IZelCdSrcControl : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Reserved3() { return E_NOTIMPL; }           // 3
    virtual HRESULT STDMETHODCALLTYPE Reserved4() { return E_NOTIMPL; }           // 4
    virtual HRESULT STDMETHODCALLTYPE Reserved5() { return E_NOTIMPL; }           // 5
    virtual HRESULT STDMETHODCALLTYPE Reserved6() { return E_NOTIMPL; }           // 6
    virtual HRESULT STDMETHODCALLTYPE Reserved7() { return E_NOTIMPL; }           // 7
    virtual HRESULT STDMETHODCALLTYPE OpenDrive(LPCWSTR root) = 0;                // 8: "X:\"
    virtual HRESULT STDMETHODCALLTYPE Reserved9() { return E_NOTIMPL; }           // 9
    virtual HRESULT STDMETHODCALLTYPE Reserved10() { return E_NOTIMPL; }          // 10
    virtual HRESULT STDMETHODCALLTYPE Reserved11() { return E_NOTIMPL; }          // 11
    virtual HRESULT STDMETHODCALLTYPE GetTrackCount(LONG* count) = 0;             // 12
    virtual HRESULT STDMETHODCALLTYPE GetTrackSize(LONG track, LONG* bytes) = 0;  // 13
    virtual HRESULT STDMETHODCALLTYPE GetTrackDuration(LONG track, LONG* ms) = 0; // 14
    virtual HRESULT STDMETHODCALLTYPE SetPlayRange(LONG first, LONG last) = 0;    // 15
    virtual HRESULT STDMETHODCALLTYPE Reserved16() { return E_NOTIMPL; }          // 16
    // The player's end of a scan passes 0; S_OK when the filter ended its scan reading.
    virtual HRESULT STDMETHODCALLTYPE SetScanMode(LONG mode) = 0;        // 17
    virtual HRESULT STDMETHODCALLTYPE Reserved18() { return E_NOTIMPL; } // 18
    // The per-track block and value that the writer filter takes (its slot 12). The block is the filter's
    // and lives as long as the filter.
    virtual HRESULT STDMETHODCALLTYPE GetTrackData(LONG track, BYTE** block, LONG* value) = 0;   // 19
    virtual HRESULT STDMETHODCALLTYPE IsDriveChecked(LPCWSTR letter, LONG* checked) = 0;         // 20
    virtual HRESULT STDMETHODCALLTYPE StartCheckDrive(LPCWSTR letter, LONG force) = 0;           // 21
    virtual HRESULT STDMETHODCALLTYPE StopCheckDrive() = 0;                                      // 22
    virtual HRESULT STDMETHODCALLTYPE GetCheckDriveProgress(LONG* progress, USHORT* status) = 0; // 23
    virtual HRESULT STDMETHODCALLTYPE SetRecMode(ULONG mode) = 0;                                // 24
    virtual HRESULT STDMETHODCALLTYPE Reserved25() { return E_NOTIMPL; }                         // 25
    virtual HRESULT STDMETHODCALLTYPE Reserved26() { return E_NOTIMPL; }                         // 26
    virtual HRESULT STDMETHODCALLTYPE Reserved27() { return E_NOTIMPL; }                         // 27
    // riid IID_IKavCsCdNotify; a null sink removes the registration.
    virtual HRESULT STDMETHODCALLTYPE SetNotify(const GUID* riid, IUnknown* sink) = 0; // 28
};

// The writer filter's control. Tracks of a run count from 1.
struct IZelCdSrcWriterControl : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetSamplesWritten(LONGLONG* samples) = 0;                     // 3
    virtual HRESULT STDMETHODCALLTYPE Reserved4() { return E_NOTIMPL; }                             // 4
    virtual HRESULT STDMETHODCALLTYPE SetKey(LONG value) = 0;                                       // 5
    virtual HRESULT STDMETHODCALLTYPE GetCompletionCount(LONG* count) = 0;                          // 6
    virtual HRESULT STDMETHODCALLTYPE StopWriting() = 0;                                            // 7
    virtual HRESULT STDMETHODCALLTYPE Reserved8() { return E_NOTIMPL; }                             // 8
    virtual HRESULT STDMETHODCALLTYPE Reserved9() { return E_NOTIMPL; }                             // 9
    virtual HRESULT STDMETHODCALLTYPE SetRunTrackCount(LONG count) = 0;                             // 10
    virtual HRESULT STDMETHODCALLTYPE SetTrackSize(LONG n, LONG bytes) = 0;                         // 11
    virtual HRESULT STDMETHODCALLTYPE SetTrackData(LONG n, BYTE* block, LONG value) = 0;            // 12
    virtual HRESULT STDMETHODCALLTYPE SetTrackPath(LONG n, LPCWSTR path) = 0;                       // 13
    virtual HRESULT STDMETHODCALLTYPE SetFileType(ULONG type) = 0;                                  // 14
    virtual HRESULT STDMETHODCALLTYPE Reserved15() { return E_NOTIMPL; }                            // 15
    virtual HRESULT STDMETHODCALLTYPE StartWriting() = 0;                                           // 16
    virtual HRESULT STDMETHODCALLTYPE Reserved17() { return E_NOTIMPL; }                            // 17
    virtual HRESULT STDMETHODCALLTYPE Reserved18() { return E_NOTIMPL; }                            // 18
    virtual HRESULT STDMETHODCALLTYPE SetBitRate(LONG rate) = 0;                                    // 19
    virtual HRESULT STDMETHODCALLTYPE Reserved20() { return E_NOTIMPL; }                            // 20
    virtual HRESULT STDMETHODCALLTYPE Reserved21() { return E_NOTIMPL; }                            // 21
    virtual HRESULT STDMETHODCALLTYPE Reserved22() { return E_NOTIMPL; }                            // 22
    virtual HRESULT STDMETHODCALLTYPE Reserved23() { return E_NOTIMPL; }                            // 23
    virtual HRESULT STDMETHODCALLTYPE Reserved24() { return E_NOTIMPL; }                            // 24
    virtual HRESULT STDMETHODCALLTYPE SetMode(LONG value) = 0;                                      // 25: 0 here
    virtual HRESULT STDMETHODCALLTYPE IsTrackSkipped(LONG n, LONG* skipped) = 0;                    // 26
    virtual HRESULT STDMETHODCALLTYPE Reserved27() { return E_NOTIMPL; }                            // 27
    virtual HRESULT STDMETHODCALLTYPE SetNotify(const GUID* riid, IUnknown* sink) = 0;              // 28
    virtual HRESULT STDMETHODCALLTYPE SetEncoderSettings(const GUID* riid, IUnknown* settings) = 0; // 29
};

// The value that the writer filter requires in its slot 5.
constexpr LONG kZelCdWriterKey = 0x5A434457;

struct IZelEncoderSettings : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Reserved3() { return E_NOTIMPL; }     // 3
    virtual HRESULT STDMETHODCALLTYPE Reserved4() { return E_NOTIMPL; }     // 4
    virtual HRESULT STDMETHODCALLTYPE Reserved5() { return E_NOTIMPL; }     // 5
    virtual HRESULT STDMETHODCALLTYPE PutValue(LONG id, VARIANT value) = 0; // 6
};

struct IZelEncoder : public IUnknown {
    // Types packed as (major << 16) | minor; arrays from the COM task allocator, names new BSTRs.
    virtual HRESULT STDMETHODCALLTYPE GetFileTypes(LONG* count, ULONG** types, BSTR** names) = 0; // 3
    virtual HRESULT STDMETHODCALLTYPE Reserved4() { return E_NOTIMPL; }                           // 4
    virtual HRESULT STDMETHODCALLTYPE CreateSettings(ULONG type, LONG bitRate, const GUID* riid,
                                                     void** settings) = 0; // 5
};

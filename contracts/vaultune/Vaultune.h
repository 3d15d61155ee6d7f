#pragma once
// The Vaultune protected-audio system as its callers see it: the content manager, the format handlers
// with their tag, picture and player interfaces, and the records they hand out. Slot numbers count from 0
// with IUnknown's three first and stand beside each method. A slot nobody here calls is a placeholder
// without arguments: never call one (a __stdcall callee pops what it declares).
#include <windows.h>
#include <oaidl.h>
#include <unknwn.h>

struct IBaseFilter;

extern "C" {
extern const CLSID CLSID_VltContentManager;
extern const CLSID CLSID_VltHandlerClass; // ".vlt" and ".kre" files
extern const CLSID CLSID_VlaHandlerClass; // ".vla" files

extern const IID IID_IVltContentManager;
extern const IID IID_IVltFileHandler;
extern const IID IID_IVltHandlerInfo;
extern const IID IID_IVltFileAttributes;
extern const IID IID_IVltPicture;
extern const IID IID_IVltPlayer;
extern const IID IID_IVltPlayerGraph;
extern const IID IID_IVltPlayerEx;
extern const IID IID_IVltPlayerSource;
}

namespace vaultune {

// A status word of a check: the bit marks a refusal, the rest says why.
constexpr ULONG kStatusRefused = 0x8000;

// IVltFileAttributes::Open modes.
constexpr LONG kOpenReadOnly = 1;
constexpr LONG kOpenReadWrite = 2;

// Handler attribute identifiers named by their callers.
constexpr LONG kAttrFileFormat = 4353;
constexpr LONG kAttrCodec = 4354;
constexpr LONG kAttrBitRate = 4355;
constexpr LONG kAttrSize = 4356;
constexpr LONG kAttrInfoA = 4361; // also in VltFileInfo::valueA when the file lacks it
constexpr LONG kAttrInfoB = 4362; // also in VltFileInfo::valueB
constexpr LONG kAttrChannels = 4364;
constexpr LONG kAttrSamplingRate = 4368;
constexpr LONG kAttrReadOnly = 4376; // VT_I4, non-zero: the file may not be written
constexpr LONG kAttrDuration = 4378;
constexpr LONG kAttrTitle = 4615;
constexpr LONG kAttrPicture = 4647;

// Picture attribute identifiers (IVltPicture).
constexpr LONG kPictureAttrPath = 8704;
constexpr LONG kPictureAttrMime = 8705; // VT_BSTR
constexpr LONG kPictureAttrA = 8706;
constexpr LONG kPictureAttrB = 8707;

} // namespace vaultune

// IVltHandlerInfo::GetInfo: a COM task allocation; the caller frees the four strings that are not null,
// then the block.
struct VltHandlerInfo {
    ULONG reserved;
    BSTR name;    // offset 4
    BSTR version; // offset 8: the major number, a dot, further parts
    BSTR vendor;  // offset 12
    BSTR comment; // offset 16
};

// IVltFileAttributes::GetInformation: a COM task allocation that the caller frees.
struct VltFileInfo {
    ULONG reserved[8];
    LONG valueA; // offset 32: stands for attribute 4361
    LONG valueB; // offset 36: stands for attribute 4362
};

struct IVltContentManager : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Reserved3() { return E_NOTIMPL; }        // 3
    virtual HRESULT STDMETHODCALLTYPE AnnounceHandler(const CLSID* clsid) = 0; // 4
    virtual HRESULT STDMETHODCALLTYPE Reserved5() { return E_NOTIMPL; }        // 5
    virtual HRESULT STDMETHODCALLTYPE Reserved6() { return E_NOTIMPL; }        // 6
    virtual HRESULT STDMETHODCALLTYPE Reserved7() { return E_NOTIMPL; }        // 7
    virtual HRESULT STDMETHODCALLTYPE Reserved8() { return E_NOTIMPL; }        // 8
    virtual HRESULT STDMETHODCALLTYPE Reserved9() { return E_NOTIMPL; }        // 9
    virtual HRESULT STDMETHODCALLTYPE Reserved10() { return E_NOTIMPL; }       // 10
    virtual HRESULT STDMETHODCALLTYPE Reserved11() { return E_NOTIMPL; }       // 11
    virtual HRESULT STDMETHODCALLTYPE Reserved12() { return E_NOTIMPL; }       // 12
    virtual HRESULT STDMETHODCALLTYPE Reserved13() { return E_NOTIMPL; }       // 13
    virtual HRESULT STDMETHODCALLTYPE Reserved14() { return E_NOTIMPL; }       // 14
    virtual HRESULT STDMETHODCALLTYPE Reserved15() { return E_NOTIMPL; }       // 15
    virtual HRESULT STDMETHODCALLTYPE Reserved16() { return E_NOTIMPL; }       // 16
    virtual HRESULT STDMETHODCALLTYPE Reserved17() { return E_NOTIMPL; }       // 17
    virtual HRESULT STDMETHODCALLTYPE Reserved18() { return E_NOTIMPL; }       // 18
    virtual HRESULT STDMETHODCALLTYPE Reserved19() { return E_NOTIMPL; }       // 19
    virtual HRESULT STDMETHODCALLTYPE Reserved20() { return E_NOTIMPL; }       // 20
    virtual HRESULT STDMETHODCALLTYPE Reserved21() { return E_NOTIMPL; }       // 21
    // An instance of the class answering riid.
    virtual HRESULT STDMETHODCALLTYPE GetHandler(const CLSID* clsid, const IID* riid, void** ppv) = 0; // 22
    virtual HRESULT STDMETHODCALLTYPE Reserved23() { return E_NOTIMPL; }                               // 23
    // loadMode: 2, or 1 when handlers are not to be loaded by the manager.
    virtual HRESULT STDMETHODCALLTYPE Start(LONG loadMode) = 0; // 24
};

struct IVltFileHandler : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Reserved3() { return E_NOTIMPL; }              // 3
    virtual HRESULT STDMETHODCALLTYPE Reserved4() { return E_NOTIMPL; }              // 4
    virtual HRESULT STDMETHODCALLTYPE CheckForTags(BSTR path, ULONG* pStatus) = 0;   // 5
    virtual HRESULT STDMETHODCALLTYPE CheckForPlay(BSTR path, ULONG* pStatus) = 0;   // 6
    virtual HRESULT STDMETHODCALLTYPE Reserved7() { return E_NOTIMPL; }              // 7
    virtual HRESULT STDMETHODCALLTYPE Reserved8() { return E_NOTIMPL; }              // 8
    virtual HRESULT STDMETHODCALLTYPE Reserved9() { return E_NOTIMPL; }              // 9
    virtual HRESULT STDMETHODCALLTYPE CreatePlayer(const IID* riid, void** ppv) = 0; // 10
};

struct IVltHandlerInfo : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetInfo(VltHandlerInfo** ppInfo) = 0; // 3
};

// Values travel as arrays of VARIANTs from the COM task allocator: the caller clears each and frees the
// array. A count of 0 means no value; setting 0 values removes the attribute.
struct IVltFileAttributes : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Open(BSTR path, LONG mode) = 0;                                              // 3
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;                                                                 // 4
    virtual HRESULT STDMETHODCALLTYPE GetAttribute(LONG id, LONG* pCount, VARIANT** ppValues) = 0;                 // 5
    virtual HRESULT STDMETHODCALLTYPE SetAttribute(LONG id, LONG count, VARIANT* values) = 0;                      // 6
    virtual HRESULT STDMETHODCALLTYPE GetAttributeCount(LONG* pCount) = 0;                                         // 7
    virtual HRESULT STDMETHODCALLTYPE GetAttributeAt(LONG index, LONG* pId, LONG* pCount, VARIANT** ppValues) = 0; // 8
    virtual HRESULT STDMETHODCALLTYPE GetInformation(VltFileInfo** ppInfo) = 0;                                    // 9
};

// A handler's picture; the slot layout of IKavCsBinaryProperty, with the picture attributes 8704 to 8707.
struct IVltPicture : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetProperty(LONG id, VARIANT* pValue) = 0; // 3
    virtual HRESULT STDMETHODCALLTYPE PutProperty(LONG id, VARIANT value) = 0;   // 4
    virtual HRESULT STDMETHODCALLTYPE GetData(LONG* pSize, BYTE** ppData) = 0;   // 5
    virtual HRESULT STDMETHODCALLTYPE PutData(LONG size, BYTE* pData) = 0;       // 6
    virtual HRESULT STDMETHODCALLTYPE WriteToFile(BSTR fileName) = 0;            // 7
    virtual HRESULT STDMETHODCALLTYPE ReadFromFile(BSTR fileName) = 0;           // 8
};

// A handler's player. Events arrive at the window given to SetEventWindow as its message, with the
// handler's event code in wParam.
struct IVltPlayer : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Reserved3() { return E_NOTIMPL; }              // 3
    virtual HRESULT STDMETHODCALLTYPE Reserved4() { return E_NOTIMPL; }              // 4
    virtual HRESULT STDMETHODCALLTYPE Reserved5() { return E_NOTIMPL; }              // 5
    virtual HRESULT STDMETHODCALLTYPE Open(BSTR path, LONG mode) = 0;                // 6
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;                                   // 7
    virtual HRESULT STDMETHODCALLTYPE Play() = 0;                                    // 8
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;                                    // 9
    virtual HRESULT STDMETHODCALLTYPE Pause() = 0;                                   // 10
    virtual HRESULT STDMETHODCALLTYPE Resume() = 0;                                  // 11
    virtual HRESULT STDMETHODCALLTYPE SetRate(double rate) = 0;                      // 12
    virtual HRESULT STDMETHODCALLTYPE GetRate(double* pRate) = 0;                    // 13
    virtual HRESULT STDMETHODCALLTYPE FastForward() = 0;                             // 14
    virtual HRESULT STDMETHODCALLTYPE Rewind() = 0;                                  // 15
    virtual HRESULT STDMETHODCALLTYPE StopScan() = 0;                                // 16
    virtual HRESULT STDMETHODCALLTYPE SetScanRate(LONG play, LONG skip) = 0;         // 17
    virtual HRESULT STDMETHODCALLTYPE GetScanRate(LONG* pPlay, LONG* pSkip) = 0;     // 18
    virtual HRESULT STDMETHODCALLTYPE GetDuration(LONG* pDuration) = 0;              // 19
    virtual HRESULT STDMETHODCALLTYPE GetPosition(LONG* pPosition) = 0;              // 20
    virtual HRESULT STDMETHODCALLTYPE Seek(LONG position, LONG origin) = 0;          // 21
    virtual HRESULT STDMETHODCALLTYPE GetState(SHORT* pState) = 0;                   // 22
    virtual HRESULT STDMETHODCALLTYPE SetEventWindow(HWND window, UINT message) = 0; // 23
};

// The handler player's DirectShow graph; the arguments of the framework's IKavCsPlayerGraph.
struct IVltPlayerGraph : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE InsertFilter(const GUID* clsid, LPCWSTR name, LPCWSTR inputPin, LPCWSTR outputPin,
                                                   const GUID* riid, void** ppv) = 0;             // 3
    virtual HRESULT STDMETHODCALLTYPE FindAudioFilter(const GUID* riid, void** ppv) = 0;          // 4
    virtual HRESULT STDMETHODCALLTYPE QueryGraphInterface(const GUID* riid, void** ppv) = 0;      // 5
    virtual HRESULT STDMETHODCALLTYPE FindFilter(LPCWSTR name, const GUID* riid, void** ppv) = 0; // 6
    virtual HRESULT STDMETHODCALLTYPE CreateGraph() = 0;                                          // 7
    virtual HRESULT STDMETHODCALLTYPE ReleaseGraph() = 0;                                         // 8
    virtual HRESULT STDMETHODCALLTYPE Reserved9() { return E_NOTIMPL; }                           // 9
    virtual HRESULT STDMETHODCALLTYPE ConnectPins(const GUID* riid1, IUnknown* filter1, LPCWSTR pin1, const GUID* riid2,
                                                  IUnknown* filter2, LPCWSTR pin2) = 0;                         // 10
    virtual HRESULT STDMETHODCALLTYPE AddFilter(const GUID* clsid, void* reserved, IBaseFilter** ppFilter) = 0; // 11
    virtual HRESULT STDMETHODCALLTYPE DisconnectPin(const GUID* riidFilter, IUnknown* filter, LPCWSTR pin,
                                                    const GUID* riidPin, void** ppPin,
                                                    void** ppConnectedPin) = 0; // 12
};

// Offered by handler players newer than the old handlers.
struct IVltPlayerEx : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE OpenWithValue(BSTR path, const BYTE* value20, LONG size, LONG extended,
                                                    LONG reserved) = 0; // 3
    virtual HRESULT STDMETHODCALLTYPE SetValue(LONG value) = 0;         // 4
};

// Offered by handler players that take a description of their source.
struct IVltPlayerSource : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Open(BSTR path, BSTR secondText) = 0; // 3
    virtual HRESULT STDMETHODCALLTYPE SetDescription(BSTR description) = 0; // 4
};

#pragma once
// The stand-in of the CD source filter ZelCdSrc.ax: a DirectShow source over the virtual disc of a drive
// (virtualdisc/VirtualDisc.h). Its output pin "Output" offers the whole disc as one WAVE stream (a RIFF header,
// then every track's PCM one after another) through IAsyncReader, which the system's WAVE parser pulls; its
// control answers the table of contents and tells the registered sink when the reading crosses into a track
// (101, lParam the track's number from 1) and reaches the end of the last one (102), and once when the disc
// goes away under the reading (104, wParam 0).
// Script keys (VDISC\SCRIPT.TXT): "source-notify <byte> <code> <wParam> <lParam>" sends that notification
// once the reading passes that byte of the PCM data; "source-refuse-load 1" fails Load; "check-notify <status>"
// ends each drive check that StartCheckDrive begins at once, on a thread of its own (code 0, lParam status).
// Call log: the file named by ZELCDSRC_LOG receives "load <name>", "open-drive <root>", "notify <code> <lParam>",
// "set-notify <set|cleared>", "scan-mode <mode>", "play-range <first> <last>".
#include "contracts/zelcdsrc/ZelCdSrc.h"
#include "framework/BaseFilter.h"
#include "framework/BasePin.h"
#include "standins/virtualdisc/VirtualDisc.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

namespace zelcdsrc {

class CCdSource;

class CCdSourcePin final : public fw::BasePin, public IAsyncReader {
public:
    explicit CCdSourcePin(CCdSource* filter);

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return BasePin::QueryInterface(iid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return BasePin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return BasePin::Release(); }
    // IPin, output side
    STDMETHODIMP Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    // IAsyncReader
    STDMETHODIMP RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties,
                                  IMemAllocator** actual) override;
    STDMETHODIMP Request(IMediaSample* sample, DWORD_PTR user) override;
    STDMETHODIMP WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) override;
    STDMETHODIMP SyncReadAligned(IMediaSample* sample) override;
    STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
    STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override;

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT GetMediaType(int index, AM_MEDIA_TYPE* type) override;
    HRESULT QueryPinInterface(REFIID iid, void** out) override;

private:
    HRESULT Fill(IMediaSample* sample);

    CCdSource* m_source;
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<std::pair<IMediaSample*, DWORD_PTR>> m_requests; // each holds a reference
    bool m_flushing = false;
};

class CCdSource final : public fw::FilterObject<CCdSource, IFileSourceFilter, IZelCdSrcControl> {
public:
    static const fw::QiEntry kQiTable[];
    CCdSource();
    ~CCdSource() override;

    const CLSID& FilterClassId() const override { return zelcd::kClsidCdSource; }
    int PinCount() const override { return 1; }
    fw::BasePin* PinAt(int index) override { return index == 0 ? &m_pin : nullptr; }

    // IFileSourceFilter: ":CDDA:X" or "X:\".
    STDMETHODIMP Load(LPCOLESTR name, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* type) override;

    // IZelCdSrcControl
    STDMETHODIMP OpenDrive(LPCWSTR root) override;
    STDMETHODIMP GetTrackCount(LONG* count) override;
    STDMETHODIMP GetTrackSize(LONG track, LONG* bytes) override;
    STDMETHODIMP GetTrackDuration(LONG track, LONG* ms) override;
    STDMETHODIMP SetPlayRange(LONG first, LONG last) override;
    STDMETHODIMP SetScanMode(LONG mode) override;
    STDMETHODIMP GetTrackData(LONG track, BYTE** block, LONG* value) override;
    STDMETHODIMP IsDriveChecked(LPCWSTR letter, LONG* checked) override;
    STDMETHODIMP StartCheckDrive(LPCWSTR letter, LONG force) override;
    STDMETHODIMP StopCheckDrive() override;
    STDMETHODIMP GetCheckDriveProgress(LONG* progress, USHORT* status) override;
    STDMETHODIMP SetRecMode(ULONG mode) override;
    STDMETHODIMP SetNotify(const GUID* riid, IUnknown* sink) override;

    // The pin's reads of the stream [offset, offset + count): header and PCM; the bytes read.
    DWORD ReadStream(ULONGLONG offset, BYTE* buffer, DWORD count);
    ULONGLONG StreamLength();

private:
    HRESULT LoadRoot(const std::wstring& root);
    void Notify(LONG code, LONG wParam, LONG lParam);

    CCdSourcePin m_pin;
    std::mutex m_discLock;
    vdisc::Disc m_disc;
    bool m_loaded = false;
    bool m_goneTold = false; // 104 goes once per load when the disc vanishes under the reading
    std::wstring m_name;
    struct Scripted {
        ULONGLONG byte;
        LONG code, wParam, lParam;
        bool sent;
    };
    std::vector<Scripted> m_scripted;
    std::vector<ULONGLONG> m_trackBlocks; // the per-track data: each track's first PCM byte
    std::mutex m_sinkLock;
    fw::ComPtr<IKavCsCdNotify> m_sink;
};

} // namespace zelcdsrc

#pragma once
// KavCsCdConverter: copies tracks of an audio CD into files. A worker thread builds a graph of the shared CD
// source filter, the WAVE parser and the outside CD writer filter (with the outside encoder for types other
// than WAV), runs it once for every run of consecutive tracks and reports each file through the converter
// callback. The worker holds a reference to the ripper until it has sent its last event; the filters'
// notifications arrive on their own threads. A Stop ends the whole rip; the graph is released only once the
// worker is done with it.
#include "CdIds.h"
#include "CdModule.h"
#include "CdOutputPaths.h"

#include "framework/ComServer.h"
#include "framework/Worker.h"
#include "contracts/kavcs/KavCs.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cdplugin {

class CCdRipper final : public fw::ComObject<CCdRipper, IKavCsConverter, IKavCsPlayer, IKavCsCdNotify> {
public:
    static const fw::QiEntry kQiTable[];
    static HRESULT Create(REFIID iid, void** out);
    ~CCdRipper() override;

    // IKavCsConverter
    STDMETHODIMP SetConverterCsManager(const GUID* riid, IUnknown* unknown) override;
    STDMETHODIMP SetConverterSource(const GUID* riidSource, IKavCsMedia* source) override;
    STDMETHODIMP SetConverterDestination(const GUID* riidDestination, IKavCsMedia* destination) override;
    STDMETHODIMP SetConverterCallback(const GUID* riid, IUnknown* unknown) override;
    STDMETHODIMP OpenConverter(LONG option) override;
    STDMETHODIMP CloseConverter() override;

    // IKavCsPlayer
    STDMETHODIMP GetPlayCaps(ULONG* caps) override;
    STDMETHODIMP Play() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause(LONG pause) override;
    STDMETHODIMP SetRate(double rate) override;
    STDMETHODIMP GetRate(double* rate) override;
    STDMETHODIMP FastForward() override;
    STDMETHODIMP Rewind() override;
    STDMETHODIMP StopScan() override;
    STDMETHODIMP SetScanRate(LONG play, LONG skip) override;
    STDMETHODIMP GetScanRate(LONG* play, LONG* skip) override;
    STDMETHODIMP GetDuration(LONGLONG* duration) override;
    STDMETHODIMP GetPosition(LONGLONG* position) override;
    STDMETHODIMP Seek(LONGLONG distance) override;
    STDMETHODIMP GetTimeFormatCaps(ULONG* caps) override;
    STDMETHODIMP GetTimeFormat(LONG* format) override;
    STDMETHODIMP SetTimeFormat(LONG format) override;
    STDMETHODIMP GetState(LONG* state) override;

    // IKavCsCdNotify (the filters' threads)
    STDMETHODIMP Notify(LONG code, LONG wParam, LONG lParam) override;

private:
    CCdRipper() = default;
    HRESULT Initialise();
    HRESULT Rip();
    HRESULT BuildGraph();
    // The graph and the filters, released; only where no worker uses them.
    void ReleaseGraph();
    HRESULT RunOnce(size_t first, size_t count);
    void WaitLoop();
    void Abort(HRESULT code);
    HRESULT NewDescriptor(fw::ComPtr<IKavCsMedia>& media);
    void SendEvent(LONG event, LONG state, const VARIANT& data);
    void SendItemEvent(LONG event, size_t item, bool withPath, bool withLength);
    void ItemWritten();
    LONGLONG TrackLengthMs(LONG track) const;

    std::recursive_mutex m_lock; // the start of a run, Stop and Pause
    fw::ComPtr<IKavCsManager> m_manager;
    IKavCsConverterCallback* m_callback = nullptr; // not held, as the contract says
    fw::ComPtr<IKavCsMedia> m_source;
    fw::ComPtr<IKavCsMedia> m_destination;
    wchar_t m_letter = L'C';
    fw::ScopedBstr m_key;
    std::vector<LONG> m_tracks;        // track index of each item
    std::vector<std::wstring> m_keys;  // 11114 of each source item
    std::vector<std::wstring> m_paths; // output path of each item
    ULONG m_fileType = 0;
    LONG m_bitRate = 105000;
    std::vector<LONGLONG> m_startMs; // of each disc track, the disc end after the last
    // The worker's: the files of the run that the writer has begun, from item m_runFirst on.
    size_t m_runFirst = 0;
    std::vector<std::wstring> m_runFiles;

    fw::ComPtr<IGraphBuilder> m_graph;
    fw::ComPtr<IMediaEventEx> m_events;
    fw::ComPtr<IMediaControl> m_control;
    fw::ComPtr<IMediaSeeking> m_seeking;
    CdSourceHold m_sourceFilter;
    fw::ComPtr<IBaseFilter> m_writer;
    fw::ComPtr<IZelCdSrcWriterControl> m_writerControl;

    std::atomic<LONG> m_state{kavcs::kStateStopped};
    std::atomic<bool> m_waiting{false};
    std::atomic<bool> m_aborted{false};
    std::atomic<bool> m_stopped{false}; // a Stop asked for since this rip's Play
    std::atomic<DWORD> m_workerThread{0};
    std::atomic<bool> m_announced{false};
    std::atomic<size_t> m_item{0};
    std::atomic<LONG> m_written{0};
    LONG m_timeFormat = kavcs::kTimePercent;
    fw::CWorker m_worker;
    std::unique_ptr<fw::CHiddenWindow> m_window;
};

} // namespace cdplugin

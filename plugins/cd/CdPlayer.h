#pragma once
// KavCsCdPlayer: plays an audio CD through a DirectShow graph: the shared CD source filter reads the disc,
// the system's WAVE parser makes PCM of it and an audio renderer plays it. Track control (order, repeat,
// next, previous) works on exact byte positions of the tracks; track changes reach the converter callback.
// Timers and the CD source's notifications run on the thread that created the player (its hidden window);
// Notify may come on the filter's threads and only posts.
#include "CdIds.h"
#include "CdModule.h"

#include "framework/ComServer.h"
#include "contracts/kavcs/KavCs.h"

#include <memory>
#include <mutex>
#include <vector>

namespace cdplugin {

class CCdPlayer final : public fw::ComObject<CCdPlayer, IKavCsConverter, IKavCsPlayer, IKavCsTrackControl,
                                             IKavCsPlayerGraph, IKavCsAudioControl, IKavCsCdNotify> {
public:
    static const fw::QiEntry kQiTable[];
    static HRESULT Create(REFIID iid, void** out);
    ~CCdPlayer() override;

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

    // IKavCsTrackControl
    STDMETHODIMP GetTrackCount(LONG* count) override;
    STDMETHODIMP SetPlayMode(LONG mode) override;
    STDMETHODIMP GetPlayMode(LONG* mode) override;
    STDMETHODIMP NextTrack() override;
    STDMETHODIMP PreviousTrack() override;
    STDMETHODIMP SelectTrack(LONG track) override;
    STDMETHODIMP SetPlayRange(LONG first, LONG last) override;
    STDMETHODIMP GetCurrentTrack(LONG* track) override;
    STDMETHODIMP SetTrackOrder(LONG count, LONG* tracks) override;

    // IKavCsPlayerGraph
    STDMETHODIMP InsertFilter(const GUID* clsid, LPCWSTR name, LPCWSTR inputPin, LPCWSTR outputPin, const GUID* riid,
                              void** ppv) override;
    STDMETHODIMP FindAudioFilter(const GUID* riid, void** ppv) override;
    STDMETHODIMP FindVideoFilter(const GUID* riid, void** ppv) override;
    STDMETHODIMP QueryGraphInterface(const GUID* riid, void** ppv) override;
    STDMETHODIMP FindFilter(LPCWSTR name, const GUID* riid, void** ppv) override;
    STDMETHODIMP CreateGraph() override;
    STDMETHODIMP ReleaseGraph() override;
    STDMETHODIMP ConnectPins(const GUID* riid1, IUnknown* filter1, LPCWSTR pin1, const GUID* riid2, IUnknown* filter2,
                             LPCWSTR pin2) override;
    STDMETHODIMP AddFilter(const GUID* clsid, void* reserved, IBaseFilter** filter) override;
    STDMETHODIMP DisconnectPin(const GUID* riidFilter, IUnknown* filter, LPCWSTR pin, const GUID* riidPin, void** ppPin,
                               void** ppConnectedPin) override;

    // IKavCsAudioControl
    STDMETHODIMP SetVolume(LONG volume) override;
    STDMETHODIMP GetVolume(LONG* volume) override;
    STDMETHODIMP SetBalance(LONG balance) override;
    STDMETHODIMP GetBalance(LONG* balance) override;

    // IKavCsCdNotify (the filter's threads)
    STDMETHODIMP Notify(LONG code, LONG wParam, LONG lParam) override;

private:
    CCdPlayer() = default;
    HRESULT Initialise();
    HRESULT BuildGraph();
    HRESULT ReadTrackTables();
    bool OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void OnTimer(UINT_PTR id);
    void OnSourceNotify(UINT code, LPARAM lParam);
    HRESULT EndScan();
    void KillScanTimers();
    HRESULT MoveTo(LONGLONG ms);
    LONGLONG MediaTime();
    LONGLONG TrackStartMs(LONG track) const;
    // 0 when the end of the current track was reached, 255 when not; E_FAIL when the player stopped meanwhile.
    HRESULT WaitForTrackEnd();
    // The order's next entry (with a seek unless it is the physically next track): false at the order's end.
    bool AdvanceInOrder(bool* selectFailed);
    LONG PreviousEntry() const;
    void SendEvent(LONG event, LONG data);
    HRESULT FindRenderer(fw::ComPtr<IBaseFilter>& renderer, IID iid);
    // The graph's IBasicAudio; E_FAIL without a graph or a renderer that offers it.
    HRESULT Audio(fw::ComPtr<IBasicAudio>& audio) const;

    std::recursive_mutex m_lock; // state methods and the timer handler
    fw::ComPtr<IGraphBuilder> m_graph;
    fw::ComPtr<IMediaEventEx> m_events;
    fw::ComPtr<IMediaSeeking> m_seeking;
    fw::ComPtr<IMediaControl> m_control;
    CdSourceHold m_source;
    fw::ComPtr<IKavCsMedia> m_sourceClone;
    fw::ComPtr<IKavCsMedia> m_destination;
    wchar_t m_letter = L'C';
    fw::ScopedBstr m_key;
    fw::ComPtr<IKavCsManager> m_manager;
    IKavCsConverterCallback* m_callback = nullptr; // not held, as the contract says

    LONG m_state = kavcs::kStateStopped;
    LONG m_pausedFrom = kavcs::kStateStopped;
    LONG m_playMode = 1;
    LONG m_trackCount = 0;
    LONG m_current = 0;
    std::vector<LONG> m_order;
    LONG m_orderIndex = 0;
    LONGLONG m_startMs[kRecordCount + 1] = {};
    LONGLONG m_startByte[kRecordCount + 1] = {};
    LONG m_tableCount = 0;

    LONG m_scanPlay = 1500;
    LONG m_scanSkip = 5000;
    LONGLONG m_scanPosition = 0;
    bool m_pausedForward = false;
    bool m_pausedBackward = false;
    UINT m_mmTimer = 0;
    bool m_inNotify = false;
    std::unique_ptr<fw::CHiddenWindow> m_window;
};

} // namespace cdplugin

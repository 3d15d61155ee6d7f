#pragma once
// ZelCdaPlayer: plays the audio tracks of a CD through the MCI CD audio device. MCI does the audio; the
// player keeps the state, follows track changes with a window timer, emulates fast-forward and rewind by a
// moving virtual position, and plays a custom track order. Everything runs on the thread that created the
// object (its hidden window receives the timers and MCI's notifications), which must pump messages; no locks.
#include "contracts/zelcdaplay/ZelCdaPlay.h"
#include "framework/ComServer.h"
#include "framework/HiddenWindow.h"
#include "contracts/kavcs/KavCs.h"

#include <mmsystem.h>

#include <memory>
#include <vector>

namespace zelcda {

class CZelCdaPlayer final : public fw::ComObject<CZelCdaPlayer, IZelCdaPlayer, IKavCsPlayer, IKavCsTrackControl> {
public:
    static const fw::QiEntry kQiTable[];
    static HRESULT Create(REFIID iid, void** out);
    ~CZelCdaPlayer() override;

    // IZelCdaPlayer
    STDMETHODIMP SetPlayerCallback(const GUID* riid, IUnknown* unknown) override;
    STDMETHODIMP OpenCdaPlayer(LONG drive, LONG flag) override;
    STDMETHODIMP CloseCdaPlayer() override;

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

private:
    enum Direction { kNone = 0, kNext = 1, kPrevious = 2, kSelect = 3 };

    CZelCdaPlayer() = default;
    HRESULT Initialise();
    bool OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    // MCI, each failure kept as the thread's last error and answered as E_FAIL.
    HRESULT OpenDevice();
    void CloseDevice();
    HRESULT Status(DWORD item, DWORD track, DWORD_PTR* value) const;
    LONG TrackStart(LONG track) const;  // 0-based track; -1 when MCI cannot tell
    LONG TrackLength(LONG track) const; // milliseconds
    LONG MciPosition() const;
    LONG MciCurrentTrack() const; // 1-based, 0 when MCI cannot tell
    HRESULT ReadDisc();
    HRESULT StartPlay(LONG from, LONG to);
    LONG CurrentPosition() const;
    void SelectInternal(LONG track);
    HRESULT PlayOrderEntry(int index);
    HRESULT PlayMovedTrack();

    void OnTrackMonitor();
    void OnFastForwardStep();
    void OnRewindStep();
    void SendEvent(LONG event, LONG state);
    int OrderPosition(LONG track) const;

    std::unique_ptr<fw::CHiddenWindow> m_window;
    MCIDEVICEID m_device = 0;
    bool m_open = false;
    wchar_t m_deviceName[3] = {};
    LONG m_openFlag = 0;

    LONG m_state = kavcs::kStateStopped;
    LONG m_savedState = kavcs::kStateStopped;
    DWORD m_pauseSeconds = 0;
    bool m_longPause = false;
    IZelCdaPlayerCallback* m_callback = nullptr; // not held, as the interface says

    LONG m_current = 0;
    LONG m_trackCount = 0;
    LONG m_discEnd = 0;
    LONG m_rangeStart = -1;
    LONG m_rangeEnd = -1;

    LONG m_orderMode = 1;
    std::vector<LONG> m_order;
    int m_orderIndex = 1;

    bool m_suppressPlay = false;
    bool m_pendingSeek = false;
    LONG m_pendingTrack = 0;
    LONG m_pendingPosition = 0;
    bool m_scanning = false;
    LONG m_scanStep = 4000;
    LONG m_scanOffset = 0;
    LONG m_scanPosition = 0;

    LONG m_lastPosition = 0;
    bool m_changePending = false;
    int m_stuckTicks = 0;
    int m_firstTrackTicks = 0;
    Direction m_direction = kNone;
    LONG m_referenceTrack = 0;
    bool m_skipOpen = false;
    bool m_selectionPending = false;

    DWORD m_extraPotion = 0;
    bool m_platformNt = true;
};

} // namespace zelcda

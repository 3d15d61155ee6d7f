#pragma once
// The music side of the main window: the movie's music commands, the player controls of keys, remote and
// power events, and the music timers.
#include <windows.h>

#include <string>

#include "core/base/FlashCall.h"
#include "core/base/ModuleHost.h"

class CMusicModule {
public:
    explicit CMusicModule(IModuleHost& host) : m_host(host) {}
    CMusicModule(const CMusicModule&) = delete;
    CMusicModule& operator=(const CMusicModule&) = delete;

    // From the main window's initialisation.
    HRESULT Init();

    // A music command of the movie: the caller's target, an empty name and the raw argument text. Always
    // E_ABORT; callers ignore it.
    HRESULT PostCommand(const CFlashCall& call);
    bool IsRefreshRequested() const { return m_refreshRequested; }
    void RequestRefresh() { m_refreshRequested = true; }

    // Spectrum output of "startPump" and "stopPump"; `type` 1 asks for comma-separated values.
    bool StartPump(const std::wstring& target, int bands, int type);
    void StopPump(const std::wstring& target);
    void PumpSpectrum();
    // True while power-saving mode is on: the spectrum pump rests meanwhile.
    void SetPowerSavingMode(bool on);

    // The wake-up alarm's music (WP_WITHMUSIC); E_NOTIMPL without a player.
    HRESULT StartWakeupMusic();
    // On the main window's close: stops the music and parks the player; 1 when there is no player.
    int Detach();

    void ProcessQueuedCommands();
    HRESULT NotifyStatus();
    bool IsPlaying() const;

    // Player controls; E_ABORT while no player is attached.
    HRESULT Play();
    HRESULT Stop(bool clearSelection);
    HRESULT Pause();
    HRESULT PlayPause();
    HRESULT FastForward();
    HRESULT Rewind();
    HRESULT NextTrack();
    HRESULT PreviousTrack();
    HRESULT NextTrackWrap();
    HRESULT OnCdChanged(bool discPresent);
    HRESULT ToggleMute();
    HRESULT VolumeUp();
    HRESULT VolumeDown();
    // The system mixer's volume changed.
    HRESULT OnVolumeChanged();
    HRESULT RefreshPlaylists();

    // Posts the common message to the main window (the player's events from any thread); false without one.
    bool PostCommonMessage(WPARAM code, LPARAM lParam) { return m_host.PostCommonMessage(code, lParam); }

private:
    IModuleHost& m_host;
    bool m_refreshRequested = false;
};

#pragma once
// The music side of the main window: the movie's music commands, the player controls of keys, remote and
// power events, and the music timers.
#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "base/FlashCall.h"
#include "base/MainWindowTimers.h"
#include "base/ModuleHost.h"
#include "framework/Handles.h"
#include "framework/Worker.h"
#include "music/MusicOwner.h"

#include <msxml2.h>

class CMusicPlayer;

class CMusicModule : public IMusicOwner {
public:
    static constexpr UINT_PTR kSpectrumTimerId = apptimer::kSpectrum;
    // How long Terminate gives a start-up thread that still runs.
    static constexpr DWORD kStartupEndBoundMs = 10000;
    // The queue lock is only taken on the user-interface thread; the bound keeps a fault from hanging it.
    static constexpr DWORD kQueueLockBoundMs = 30000;

    explicit CMusicModule(IModuleHost& host);
    // Terminate.
    ~CMusicModule();
    CMusicModule(const CMusicModule&) = delete;
    CMusicModule& operator=(const CMusicModule&) = delete;

    // For tests: runs on the new player before its Init (seams of the player and its manager).
    void SetPlayerSetup(std::function<void(CMusicPlayer&)> setup) { m_playerSetup = std::move(setup); }

    // From the main window's initialisation: makes the player and starts the start-up thread that builds the
    // library. Commands wait in the queue meanwhile.
    [[nodiscard]] HRESULT Init();
    // Stops the start-up thread (bounded), frees the player and leaves `Status` 3.
    void Terminate();

    // A music command of the movie: the caller's target, an empty name and the raw argument text. Always
    // E_ABORT; callers ignore it.
    [[nodiscard]] HRESULT PostCommand(const CFlashCall& call);
    // Runs one command now; E_ABORT without a player.
    [[nodiscard]] HRESULT DispatchCommand(const CFlashCall& call);
    bool IsRefreshRequested() const { return m_refreshRequested; }
    void RequestRefresh() { m_refreshRequested = true; }

    // Spectrum output of "startPump" and "stopPump"; `type` 1 asks for comma-separated values.
    bool StartPump(const std::wstring& target, int bands, int type);
    void StopPump(const std::wstring& target);
    void PumpSpectrum();
    // True while power-saving mode is on: the spectrum pump rests meanwhile.
    void SetPowerSavingMode(bool on);

    // The wake-up alarm's music (WP_WITHMUSIC); E_NOTIMPL without a player.
    [[nodiscard]] HRESULT StartWakeupMusic();
    // On the main window's close: stops the music and parks the player; 1 when there is no player.
    int Detach();

    // The drain after the library is ready (WP_MUSIC_READY): the newest command first.
    void ProcessQueuedCommands();
    bool IsStartupRunning() const { return m_startupRunning.load(); }
    size_t QueuedCount() const;
    [[nodiscard]] HRESULT NotifyStatus();
    bool IsPlaying() const;

    // Player controls; E_ABORT while no player is attached.
    [[nodiscard]] HRESULT Play();
    [[nodiscard]] HRESULT Stop(bool clearSelection);
    [[nodiscard]] HRESULT Pause();
    [[nodiscard]] HRESULT PlayPause();
    [[nodiscard]] HRESULT FastForward();
    [[nodiscard]] HRESULT Rewind();
    [[nodiscard]] HRESULT NextTrack();
    [[nodiscard]] HRESULT PreviousTrack();
    [[nodiscard]] HRESULT NextTrackWrap();
    [[nodiscard]] HRESULT OnCdChanged(bool discPresent);
    [[nodiscard]] HRESULT ToggleMute();
    [[nodiscard]] HRESULT VolumeUp();
    [[nodiscard]] HRESULT VolumeDown();
    // The system mixer's volume changed.
    [[nodiscard]] HRESULT OnVolumeChanged();
    [[nodiscard]] HRESULT RefreshPlaylists();

    // IMusicOwner. A movie call goes to the main window as WP_MUSIC_NOTIFY.
    bool PostCommonMessage(WPARAM code, LPARAM lParam) override { return m_host.PostCommonMessage(code, lParam); }
    void PostFlashCall(const std::wstring& target, const std::wstring& name, const std::wstring& xml) override;
    void SetSpectrumTimer(bool on) override;

    // True for the movie commands that the bridge hands to PostCommand as they come (refreshPlaylist, which
    // the module serves too, the bridge hands on only while no refresh is requested).
    static bool IsOwnCommand(const std::wstring& message);
    HWND GetOwnerWindow() const override { return m_host.Window(); }
    CMusicPlayer* Player() const { return m_player.get(); }
    bool Autoplay() const { return m_autoplay; }

private:
    struct StartupShared;
    static void RunStartup(const std::shared_ptr<StartupShared>& shared);
    void ReadAutoplaySetting();
    void StartDeferredWakeup();
    // The movie's music commands: each name with what serves it, and whether the bridge hands it on as it comes.
    struct Command;
    static const Command kCommands[];
    static const Command* FindCommand(const std::wstring& name);
    [[nodiscard]] HRESULT ControlPlayer(CMusicPlayer& player, IXMLDOMNode* root, const std::wstring& target);
    [[nodiscard]] HRESULT GetPlaylist(CMusicPlayer& player, IXMLDOMNode* root, const std::wstring& target);
    [[nodiscard]] HRESULT ShufflePlaylist(CMusicPlayer& player, IXMLDOMNode* root, const std::wstring& target);
    [[nodiscard]] HRESULT SetCustomPlaylist(CMusicPlayer& player, IXMLDOMNode* root, const std::wstring& target);
    [[nodiscard]] HRESULT ChangeMode(CMusicPlayer& player, IXMLDOMNode* root, const std::wstring& target);
    [[nodiscard]] HRESULT RefreshPlaylist(CMusicPlayer& player, IXMLDOMNode* root, const std::wstring& target);
    [[nodiscard]] HRESULT SetVolume(CMusicPlayer& player, IXMLDOMNode* root, const std::wstring& target);
    [[nodiscard]] HRESULT RegisterStatus(CMusicPlayer& player, IXMLDOMNode* root, const std::wstring& target);
    [[nodiscard]] HRESULT RegisterPlaylists(CMusicPlayer& player, IXMLDOMNode* root, const std::wstring& target);
    [[nodiscard]] HRESULT UnregisterStatus(CMusicPlayer& player, IXMLDOMNode* root, const std::wstring& target);
    [[nodiscard]] HRESULT UnregisterPlaylists(CMusicPlayer& player, IXMLDOMNode* root, const std::wstring& target);

    IModuleHost& m_host;
    std::shared_ptr<StartupShared> m_startup;
    fw::CWorker m_startupWorker;
    std::atomic<bool> m_startupRunning{false};
    // A refresh that came while the library was still loading; run once it is ready.
    bool m_refreshDeferred = false;
    bool m_refreshRequested = false;
    std::unique_ptr<CMusicPlayer> m_player;
    std::unique_ptr<CMusicPlayer> m_parked;
    fw::UniqueHandle m_queueEvent;
    fw::UniqueHandle m_queueLock;
    std::deque<CFlashCall> m_queue;
    bool m_autoplay = false;
    // WP_WITHMUSIC came while the library was loading: the music starts once it is ready.
    bool m_wakeupPending = false;
    DWORD m_spectrumInterval = 50;
    std::function<void(CMusicPlayer&)> m_playerSetup;
};

// HKCU ...\Music `SPS`: the spectrum pump's period in milliseconds, 50 when missing.
DWORD ReadSpectrumInterval();

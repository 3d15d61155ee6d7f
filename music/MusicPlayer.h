#pragma once
// The object behind the music module: the spectrum analyser, the playlists manager with its controllers,
// the system volume and the movie's listeners. Each playback operation checks that somebody listens, acts,
// and tells the movie the new status; all output leaves through the owning module.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/Handles.h"
#include "framework/Worker.h"
#include "music/PlaylistsManager.h"
#include "music/library/LibraryLoader.h"
#include "music/VolCon.h"
#include "music/VolumeControl.h"
#include "music/spectrum/SpectrumAnalyzer.h"

// SetTrack by index: a repeat of the same index within 1500 ms of the last one carried out is dropped (the
// movie sends a double click as two). Times are the multimedia clock's milliseconds; the difference is
// unsigned, so the clock's wrap does not matter.
class CSetTrackDebounce {
public:
    static constexpr DWORD kIntervalMs = 1500;
    explicit CSetTrackDebounce(DWORD now) : m_last(now) {}
    // True when a call for `index` at `now` is carried out; then it becomes the last one.
    bool Accept(int index, DWORD now);

private:
    DWORD m_last;
    int m_lastIndex = 0;
};

// The step of "previous track" at a playback position (100-ns units): back a track within the first three
// seconds, otherwise to the start of the track while playing and back a track while paused or stopped.
int PreviousTrackStep(std::int64_t position, bool playing);

// Reasons of the wait for an outside library import.
enum class ImporterWait { kNoImporter, kAcquired, kStopped, kTimedOut, kFailed };

class CMusicPlayer {
public:
    // The importer's lock and the bound of the wait for it: an import that never ends must not keep the
    // library from loading for ever.
    static const wchar_t kImporterMutex[];
    static constexpr DWORD kImporterWaitMs = 10 * 60 * 1000;
    // Listeners kept of each kind: a movie names a handful of clips; beyond this many, the oldest goes.
    static constexpr size_t kMaxListeners = 32;
    // Refresh rests this long after the playlists have gone out: another refresh within it does not rebuild.
    static constexpr DWORD kRefreshRestMs = 1000;
    CMusicPlayer();
    ~CMusicPlayer();
    CMusicPlayer(const CMusicPlayer&) = delete;
    CMusicPlayer& operator=(const CMusicPlayer&) = delete;

    // Seams for tests, set before Init.
    void SetVolumeControlFactory(VolumeControlFactory factory) { m_volumeFactory = std::move(factory); }
    void SetClock(std::function<DWORD()> clock);
    void SetRefreshRest(DWORD ms) { m_refreshRestMs = ms; }

    // E_INVALIDARG for a null owner. The controller's result unless a volume control was made (then S_OK).
    [[nodiscard]] HRESULT Init(IMusicOwner* owner);

    // The start-up thread's part: the importer wait, then the library.
    bool BuildLibrary();
    ImporterWait WaitForImporter(DWORD boundMs = kImporterWaitMs);
    // Ends a running importer wait and a start-up load's wait for a busy service (the module's Terminate and
    // the destructor).
    void CancelImporterWait();
    // The rebuild and the playlists to their listeners; S_FALSE while the service is busy (a retry is posted)
    // or within the rest after a refresh.
    [[nodiscard]] HRESULT Refresh();
    [[nodiscard]] HRESULT RefreshAndPlay();

    [[nodiscard]] HRESULT Play();
    [[nodiscard]] HRESULT PlayPause();
    [[nodiscard]] HRESULT Pause();
    [[nodiscard]] HRESULT Stop(bool clearSelection);
    [[nodiscard]] HRESULT Seek(LONGLONG positionMs);
    [[nodiscard]] HRESULT FastForward();
    [[nodiscard]] HRESULT Rewind();
    [[nodiscard]] HRESULT MoveTrack(int step);
    [[nodiscard]] HRESULT SetTrack(int index);
    [[nodiscard]] HRESULT NextTrack();
    [[nodiscard]] HRESULT PreviousTrack();
    [[nodiscard]] HRESULT NextTrackWrap();

    [[nodiscard]] HRESULT ChangeMode(const std::wstring& name);
    [[nodiscard]] HRESULT OnCdChanged(bool discPresent);
    [[nodiscard]] HRESULT SetCustomPlaylist(const std::wstring& target, const std::vector<std::wstring>& paths);
    std::wstring GetPlaylistPage(int head, int length);
    void ShufflePlaylist(int head, int length);

    // S_OK when it was the first listener (the stored state was restored), else S_FALSE.
    [[nodiscard]] HRESULT RegisterStatusListener(const std::wstring& target);
    // The whole-playlist document for the new listener.
    std::wstring RegisterPlaylistListener(const std::wstring& target);
    [[nodiscard]] HRESULT UnregisterStatusListener(const std::wstring& target);
    [[nodiscard]] HRESULT UnregisterPlaylistListener(const std::wstring& target);
    void SendAllPlaylists();

    [[nodiscard]] HRESULT GetVolume(int* volume);
    [[nodiscard]] HRESULT GetMute(bool* mute);
    [[nodiscard]] HRESULT SetMute(bool mute);
    [[nodiscard]] HRESULT SetVolumeAndMute(int volume, bool mute);
    [[nodiscard]] HRESULT SetVolumeLevel(int volume);

    // E_NOTIMPL without owner, 1 when nobody was told, 0 otherwise.
    [[nodiscard]] HRESULT NotifyStatus();
    void NotifyMode();
    // `fromMixer`: a control change of the mixer, which is dropped once after the player's own change.
    void NotifyVolume(bool fromMixer);

    bool IsPlaying() { return m_manager.IsPlaying(); }
    // The selected track; 0 when none.
    int CurrentTrack() const { return m_manager.Selection(); }
    bool HasVolumeControl() const { return m_volume != nullptr; }
    const std::wstring& CustomTarget() const { return m_customTarget; }

    bool AddPumpTarget(const std::wstring& target, int bands, int type);
    void RemovePumpTarget(const std::wstring& target);
    void SetPumpActive(bool active) { m_analyzer.SetActive(active); }
    void PumpSpectrum();

    CPlaylistsManager& Manager() { return m_manager; }

private:
    // The guarded operations do nothing while nobody listens.
    bool Unheard() const { return m_statusListeners.empty() && m_customTarget.empty(); }
    void Post(const std::wstring& target, const wchar_t* label, const std::wstring& xml);
    bool MusicWasPlaying() const;
    void AddListener(std::map<std::wstring, int>& listeners, const std::wstring& target);
    // WP_MUSIC_REFRESH to the owner after the retry delay, from a worker; false when none could be started.
    bool PostRefreshRetry();

    CSpectrumAnalyzer m_analyzer;
    CPlaylistsManager m_manager;
    std::map<std::wstring, int> m_statusListeners;
    std::map<std::wstring, int> m_playlistListeners;
    int m_registrations = 0;
    std::wstring m_customTarget;
    bool m_ownVolumeChange = false;
    std::unique_ptr<IVolumeControl> m_volume;
    std::unique_ptr<VolCon> m_mixer;
    // The importer wait's stop event: set from the user-interface thread while the start-up thread waits.
    fw::UniqueHandle m_importerStop;
    std::function<DWORD()> m_clock;
    CSetTrackDebounce m_setTrack;
    bool m_stopped = false;
    IMusicOwner* m_owner = nullptr;
    VolumeControlFactory m_volumeFactory;
    DWORD m_refreshRestMs = kRefreshRestMs;
    bool m_refreshed = false;
    DWORD m_refreshedAt = 0;
    // A refresh that finds the service busy comes back as many times and as far apart as the start-up load's
    // tries (the manager's load options), as WP_MUSIC_REFRESH: each try asks the service once and the
    // user-interface thread never waits. The tries of the refresh that waits for a busy service.
    int m_busyRefreshes = 0;
    fw::CWorker m_refreshRetry;
    // Raised by the retry's worker just before it posts: from then on its retry may already be answered while
    // its thread still ends, and the next retry needs a worker of its own.
    std::shared_ptr<std::atomic<bool>> m_retryPosted;
};

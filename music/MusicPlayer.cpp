/*
 * Drives music playback for the movie: a control method calls the music manager, and the outcome
 * goes back to the registered targets as movie calls posted through the owner. Init has to run
 * first, since the owner it stores carries those posts and without one they are dropped. Status
 * and playlist listeners are kept in separate maps, and m_stopped turns the manager's paused state
 * into a stop. BuildLibrary may block on a running import until CancelImporterWait sets the shared
 * stop event; Refresh, in contrast, does not wait for a busy library service but has a worker post
 * a retry.
 */
#include "MusicPlayer.h"

#include "base/RegistryUtil.h"
#include "framework/Trace.h"
#include "base/CommonMessage.h"
#include "music/MusicRegistry.h"

#include <mmsystem.h>

namespace {

constexpr wchar_t kTraceContext[] = L"music player";
// Three seconds in the controller's 100-ns units.
constexpr std::int64_t kRestartThreshold = 30000001;
constexpr int kVolumeMax = 100;

// The read's result is not checked: type starts at 0, and that is the answer unless GetRegDword
// writes another value.
std::uint32_t ReadSpectrumType()
{
    DWORD type = 0;
    GetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"SpectrumType", type);
    return type;
}

DWORD MultimediaClock()
{
    // Milliseconds that wrap to zero after about 49.7 days, so readings of this clock are compared
    // by their difference and not by which is larger.
    return ::timeGetTime();
}

struct ModeName {
    const wchar_t* name;
    int mode;
};
// The mode names a movie can ask ChangeMode for. The custom mode is not among them: it is entered
// through SetCustomPlaylist.
const ModeName kModeNames[] = {
    {L"AllShuffle", kModeAllShuffle}, {L"Artist", kModeArtist}, {L"Album", kModeAlbum},
    {L"Genre", kModeGenre},           {L"CD", kModeCd},
};

} // namespace

// The Global prefix puts the mutex in the namespace shared by all sessions, so an import in
// another session is found too. The name must match the importer's exactly, or WaitForImporter
// reports that there is none.
const wchar_t CMusicPlayer::kImporterMutex[] = L"Global\\Orvel/KavImport";

bool CSetTrackDebounce::Accept(int index, DWORD now)
{
    // Only a repeat of the same index within the interval is refused; another index passes at
    // once. A refusal leaves m_last alone, so the interval runs from the last accepted call and
    // steady repeats get through again once it is over.
    if (now - m_last <= kIntervalMs && index == m_lastIndex) {
        return false;
    }
    m_last = now;
    m_lastIndex = index;
    return true;
}

int PreviousTrackStep(std::int64_t position, bool playing)
{
    // While playing at 45000000 (4.5 s) the answer is 0, which restarts the track. At exactly
    // 30000000, or when paused at any position, it is -1, the track before.
    if (position >= kRestartThreshold && playing) {
        return 0;
    }
    return -1;
}

CMusicPlayer::CMusicPlayer()
    : m_analyzer(ReadSpectrumType()), m_clock(MultimediaClock), m_setTrack(MultimediaClock()),
      m_volumeFactory([] { return std::unique_ptr<IVolumeControl>(new CGainwickVolume()); })
{
    // Made once, before any start-up thread can wait on it: a cancel from the user-interface thread and the
    // wait never race for the handle, and a cancel that comes first ends the wait before it starts.
    m_importerStop.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

CMusicPlayer::~CMusicPlayer()
{
    // The retry's delay is cut into short steps: it ends at once, before the owner can go.
    m_refreshRetry.StopOrAbandon(1000);
    CancelImporterWait();
    if (m_volume) {
        m_volume->End();
        m_volume.reset();
    }
    m_mixer.reset();
    m_statusListeners.clear();
    m_playlistListeners.clear();
}

void CMusicPlayer::SetClock(std::function<DWORD()> clock)
{
    m_clock = std::move(clock);
    // The debounce is rebuilt because its stored time came from the old clock; a difference
    // between two clocks would mean nothing.
    m_setTrack = CSetTrackDebounce(m_clock());
}

HRESULT CMusicPlayer::Init(IMusicOwner* owner)
{
    if (!owner) {
        return E_INVALIDARG;
    }
    m_owner = owner;
    // A controller failure is traced but does not end the set-up: the spectrum timer and the
    // volume control are still brought up.
    const HRESULT controller = fw::TraceIfFailed(m_manager.Init(owner), kTraceContext, L"the music controller");
    owner->SetSpectrumTimer(true);
    // A volume control that is already there marks a repeated Init, which must not open a second
    // control or mixer. One that failed to initialise is released below, so a later Init tries
    // again.
    if (m_volume) {
        return controller;
    }
    m_volume = m_volumeFactory ? m_volumeFactory() : nullptr;
    m_mixer = std::make_unique<VolCon>();
    if (!m_mixer->Open(owner->GetOwnerWindow())) {
        // Normal under Wine, which has no mixer devices: no change notifications then.
        m_mixer.reset();
    }
    if (m_volume && m_volume->Init()) {
        return S_OK;
    }
    if (m_volume) {
        m_volume->End();
        m_volume.reset();
    }
    return controller;
}

ImporterWait CMusicPlayer::WaitForImporter(DWORD boundMs)
{
    // SYNCHRONIZE is enough to wait on the mutex and to release it. When the open fails, the
    // caller goes on as if no import were running.
    fw::UniqueHandle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, kImporterMutex));
    if (!mutex) {
        return ImporterWait::kNoImporter;
    }
    if (!m_importerStop) {
        return ImporterWait::kFailed;
    }
    const HANDLE handles[] = {mutex.get(), m_importerStop.get()};
    const DWORD result = ::WaitForMultipleObjects(2, handles, FALSE, boundMs);
    // The mutex comes first in the array, so it wins when both handles are signalled. An abandoned
    // mutex means that the importer ended without releasing it; ownership still passes to this
    // thread, so it has to be released the same way.
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0) {
        // Nothing relies on holding the importer's lock: it goes back at once.
        ::ReleaseMutex(mutex.get());
        return ImporterWait::kAcquired;
    }
    if (result == WAIT_OBJECT_0 + 1) {
        return ImporterWait::kStopped;
    }
    if (result == WAIT_TIMEOUT) {
        fw::Trace(kTraceContext, L"the library import still runs; the library is loaded without waiting more");
        return ImporterWait::kTimedOut;
    }
    return ImporterWait::kFailed;
}

void CMusicPlayer::CancelImporterWait()
{
    // The event is manual-reset and is not reset here, so a cancel lasts: it also ends a later
    // wait and stays visible to the manager, which is given the same event.
    if (m_importerStop) {
        ::SetEvent(m_importerStop.get());
    }
}

bool CMusicPlayer::BuildLibrary()
{
    // Only a cancel gives up the build. A missing importer, a timeout or a failed wait all go on
    // to load the library.
    if (WaitForImporter() == ImporterWait::kStopped) {
        return false;
    }
    // A busy service's wait ends with the importer wait's event too: a close does not sit out its tries.
    m_manager.SetLoadStopEvent(m_importerStop.get());
    return m_manager.BuildLibrary();
}

HRESULT CMusicPlayer::Refresh()
{
    // The rest after a refresh is kept without holding the user-interface thread: a refresh within it finds
    // the library just read and only sends the playlists again.
    if (m_refreshed && m_clock() - m_refreshedAt < m_refreshRestMs) {
        SendAllPlaylists();
        return S_FALSE;
    }
    const bool rebuilt = m_manager.RebuildLibrary();
    if (m_manager.LibraryServiceBusy()) {
        // With busyTries at 3, the first and second busy results post a retry and return without
        // sending playlists. The third, or a retry that cannot be started, gives up: the count
        // returns to 0 and the playlists are sent as they stand.
        if (++m_busyRefreshes < m_manager.LibraryLoadOptions().busyTries && PostRefreshRetry()) {
            return S_FALSE;
        }
        fw::Trace(kTraceContext, L"the music-library service stayed busy for " + std::to_wstring(m_busyRefreshes) +
                                     L" tries; the playlists stay as they were");
        m_manager.DropBusyService();
        m_busyRefreshes = 0;
        SendAllPlaylists();
        return S_FALSE;
    }
    m_busyRefreshes = 0;
    SendAllPlaylists();
    m_refreshed = true;
    // The clock is read after the playlists are sent, so the time spent sending them does not
    // shorten the rest. Giving up on a busy service does not come here and so starts no new rest.
    m_refreshedAt = m_clock();
    return rebuilt ? S_OK : S_FALSE;
}

bool CMusicPlayer::PostRefreshRetry()
{
    if (!m_owner) {
        return false;
    }
    // Running is tested first because m_retryPosted is set only when a retry is started and must
    // not be read before that.
    if (m_refreshRetry.Running() && !*m_retryPosted) {
        return true; // one retry is on its way already
    }
    // A worker that has posted may still be ending while its retry is answered here: taken for one on its
    // way, it would end the tries with none to come. It does nothing after the post, so it ends at once.
    (void)m_refreshRetry.StopOrAbandon(1000);
    IMusicOwner* owner = m_owner;
    const DWORD delay = m_manager.LibraryLoadOptions().busyDelayMs;
    // Each worker gets its own shared flag and captures no pointer to the player. A worker that
    // was abandoned can then neither mark a newer retry as posted nor write into a player that is
    // gone.
    auto posted = std::make_shared<std::atomic<bool>>(false);
    m_retryPosted = posted;
    return m_refreshRetry.Start(L"music refresh retry", [owner, delay, posted](const StopFlag& stop) {
        constexpr DWORD kStepMs = 20;
        // A delay of 50 ms is slept as 20, 20 and 10, so a stop request is noticed within about
        // one step.
        for (DWORD waited = 0; waited < delay && !stop; waited += kStepMs) {
            ::Sleep(delay - waited < kStepMs ? delay - waited : kStepMs);
        }
        if (stop) {
            return;
        }
        *posted = true;
        // The flag is raised before the post because the main window may handle the message before
        // this call returns; PostRefreshRetry must by then see this retry as spent and start
        // another.
        if (!owner->PostCommonMessage(WP_MUSIC_REFRESH, 0)) {
            fw::Trace(kTraceContext, L"the refresh's retry found no window to post to");
        }
    });
}

HRESULT CMusicPlayer::RefreshAndPlay()
{
    if (!m_owner) {
        return E_ABORT;
    }
    const HRESULT hr = m_manager.RestoreState(true);
    NotifyMode();
    (void)NotifyStatus();
    return hr;
}

bool CMusicPlayer::MusicWasPlaying() const
{
    DWORD status = 0;
    // This is the status stored in the registry, not the manager's present state; a missing value
    // counts as not playing.
    return GetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"Status", status) && status == kMusicStatusPlaying;
}

HRESULT CMusicPlayer::Play()
{
    // The same gate opens most of the controls: while Unheard is true they return E_ABORT, leave
    // the manager alone and send no status.
    if (Unheard()) {
        return E_ABORT;
    }
    // Play while already playing is refused with E_ABORT, yet the status still goes out, so the
    // movie's display is brought up to date.
    const HRESULT hr = m_manager.IsPlaying() ? E_ABORT : m_manager.Play();
    (void)NotifyStatus();
    return hr;
}

HRESULT CMusicPlayer::PlayPause()
{
    if (Unheard()) {
        return E_ABORT;
    }
    const HRESULT hr = m_manager.PlayPause();
    (void)NotifyStatus();
    return hr;
}

HRESULT CMusicPlayer::Pause()
{
    if (Unheard()) {
        return E_ABORT;
    }
    const HRESULT hr = m_manager.IsPlaying() ? m_manager.Pause(true) : E_ABORT;
    (void)NotifyStatus();
    return hr;
}

HRESULT CMusicPlayer::Stop(bool clearSelection)
{
    if (Unheard()) {
        return E_ABORT;
    }
    // Reopening the track at its start and pausing it is the stop: the next play starts from the beginning.
    (void)fw::TraceIfFailed(m_manager.MoveTrack(0), kTraceContext, L"reopening the track for a stop");
    const HRESULT hr = m_manager.Pause(true);
    if (clearSelection) {
        (void)m_manager.StopPlayback();
    }
    if (SUCCEEDED(hr)) {
        // To the manager a stop is only a pause. This flag, set before NotifyStatus runs, is what
        // makes it report stopped instead of paused; it is cleared when NotifyStatus next finds
        // the manager playing.
        m_stopped = true;
    }
    (void)NotifyStatus();
    return hr;
}

HRESULT CMusicPlayer::Seek(LONGLONG positionMs)
{
    if (Unheard()) {
        return E_ABORT;
    }
    // A stopped track is not moved: Seek is refused until a status update has seen playback again.
    const HRESULT hr = m_stopped ? E_ABORT : m_manager.Seek(positionMs);
    (void)NotifyStatus();
    return hr;
}

HRESULT CMusicPlayer::FastForward()
{
    if (Unheard()) {
        return E_ABORT;
    }
    const HRESULT hr = m_manager.FastForward();
    (void)NotifyStatus();
    return hr;
}

HRESULT CMusicPlayer::Rewind()
{
    if (Unheard()) {
        return E_ABORT;
    }
    const HRESULT hr = m_manager.Rewind();
    (void)NotifyStatus();
    return hr;
}

HRESULT CMusicPlayer::MoveTrack(int step)
{
    HRESULT hr = S_FALSE;
    CPlaylist* list = m_manager.CurrentPlaylist();
    if (list && list->HasTracks()) {
        // Read before the move, so that it tells how things stood when the command came.
        const bool wasPlaying = MusicWasPlaying();
        hr = m_manager.MoveTrack(step);
        // Otherwise the new track is selected but not started, as when the user steps through
        // tracks while paused.
        if (SUCCEEDED(hr) && wasPlaying && m_manager.ContinuePlaying()) {
            hr = m_manager.Play();
        }
    } else if (MusicWasPlaying()) {
        // There is nothing to move to, so music still stored as playing is stopped. If it was not
        // playing, the result stays S_FALSE.
        hr = m_manager.Stop();
    }
    (void)NotifyStatus();
    return hr;
}

HRESULT CMusicPlayer::SetTrack(int index)
{
    // A refused repeat returns S_FALSE without touching the manager, but the listeners still get
    // the status.
    HRESULT hr = S_FALSE;
    if (m_setTrack.Accept(index, m_clock())) {
        hr = m_manager.SetTrack(index);
        if (SUCCEEDED(hr)) {
            hr = m_manager.Play();
        }
    }
    (void)NotifyStatus();
    return hr;
}

HRESULT CMusicPlayer::NextTrack()
{
    if (Unheard()) {
        return E_ABORT;
    }
    CPlaylist* list = m_manager.CurrentPlaylist();
    // A custom list needs two tracks before a step makes sense; with one, the command ends here
    // and the track plays on undisturbed. In other modes a list with one track goes on to
    // MoveTrack.
    if (!list || (m_manager.Mode() == kModeCustom && list->GetTrackCount() < 2)) {
        return E_ABORT;
    }
    return MoveTrack(1);
}

HRESULT CMusicPlayer::PreviousTrack()
{
    if (Unheard()) {
        return E_ABORT;
    }
    CPlaylist* list = m_manager.CurrentPlaylist();
    if (!list || (m_manager.Mode() == kModeCustom && list->GetTrackCount() < 2)) {
        return E_ABORT;
    }
    return MoveTrack(PreviousTrackStep(m_manager.GetCurrentPosition(), m_manager.IsPlaying()));
}

HRESULT CMusicPlayer::NextTrackWrap()
{
    // Goes round both checks of NextTrack, so a custom list with a single track is moved as well.
    return MoveTrack(1);
}

HRESULT CMusicPlayer::ChangeMode(const std::wstring& name)
{
    if (Unheard()) {
        return E_ABORT;
    }
    for (const ModeName& entry : kModeNames) {
        if (name != entry.name) {
            continue;
        }
        if (m_manager.Mode() != entry.mode) {
            // Switching to the CD carries on playing only if music was playing; the other modes
            // are asked to play in any case.
            const bool play = entry.mode == kModeCd ? m_manager.IsPlaying() : true;
            (void)m_manager.SetMode(entry.mode, play);
        }
        // The clip that supplied the custom list is told with an empty text that its list no
        // longer applies, and then forgotten. This happens even when the mode was already the
        // requested one.
        if (!m_customTarget.empty()) {
            Post(m_customTarget, L"onChangeMusicMode", std::wstring());
            m_customTarget.clear();
        }
        break;
    }
    // Also reached with an unknown name: the mode is unchanged, the listeners are sent the current
    // one and the result is S_OK.
    NotifyMode();
    return S_OK;
}

HRESULT CMusicPlayer::OnCdChanged(bool discPresent)
{
    // Playback is closed before the mode is looked at. Only an exact S_OK counts as having closed
    // something; outside CD mode that alone decides whether a status is sent.
    const bool cdClosed = m_manager.StopPlayback() == S_OK;
    if (m_manager.Mode() == kModeCd) {
        (void)m_manager.SetMode(kModeCd, discPresent);
        NotifyMode();
    } else if (cdClosed) {
        (void)NotifyStatus();
    }
    return S_OK;
}

HRESULT CMusicPlayer::SetCustomPlaylist(const std::wstring& target, const std::vector<std::wstring>& paths)
{
    // An empty list ends custom playback: the target is forgotten first, so the notifications that
    // follow do not reach it as the custom target.
    if (paths.empty()) {
        m_customTarget.clear();
        if (!m_owner) {
            return S_FALSE;
        }
        const HRESULT hr = m_manager.RestoreState(true);
        NotifyMode();
        (void)NotifyStatus();
        return hr;
    }
    const HRESULT hr = m_manager.SetCustomPlaylist(paths);
    if (SUCCEEDED(hr)) {
        NotifyMode();
        // Stored only on success, so after a failure an earlier target stays in place. The post
        // below names the new target directly and therefore reaches it in both cases.
        m_customTarget = target;
    }
    Post(target, L"onMusicStatusChanged", m_manager.GetCurrentItemXml());
    return hr;
}

std::wstring CMusicPlayer::GetPlaylistPage(int head, int length)
{
    return m_manager.GetPlaylistXml(head, length);
}

void CMusicPlayer::ShufflePlaylist(int head, int length)
{
    m_manager.ShuffleWindow(head, length);
}

HRESULT CMusicPlayer::RegisterStatusListener(const std::wstring& target)
{
    HRESULT hr = S_FALSE;
    // The first listener brings back the stored track, before it is added and sent its status.
    // S_OK tells the caller that this was the first; later ones get S_FALSE.
    if (m_statusListeners.empty()) {
        (void)fw::TraceIfFailed(m_manager.RestoreState(false), kTraceContext, L"restoring the stored track");
        hr = S_OK;
    }
    AddListener(m_statusListeners, target);
    (void)NotifyStatus();
    return hr;
}

std::wstring CMusicPlayer::RegisterPlaylistListener(const std::wstring& target)
{
    if (m_playlistListeners.empty()) {
        (void)fw::TraceIfFailed(m_manager.RestoreState(false), kTraceContext, L"restoring the stored track");
    }
    AddListener(m_playlistListeners, target);
    // The playlists are returned, not posted; the caller decides how to deliver them.
    return m_manager.GetAllPlaylistsXml();
}

void CMusicPlayer::AddListener(std::map<std::wstring, int>& listeners, const std::wstring& target)
{
    // A target registers once; the value orders registrations, so that the one that has not registered for
    // the longest goes when the movie has named more clips than any movie has: those are gone.
    listeners[target] = ++m_registrations;
    if (listeners.size() <= kMaxListeners) {
        return;
    }
    // The map is sorted by target name, so the age has to be searched for in the values: of 5, 2
    // and 9 the entry with 2 goes. Registering again gives a target a new, highest number and so
    // makes it the youngest.
    auto oldest = listeners.begin();
    for (auto it = listeners.begin(); it != listeners.end(); ++it) {
        if (it->second < oldest->second) {
            oldest = it;
        }
    }
    fw::Trace(kTraceContext, L"too many music listeners; dropped " + oldest->first);
    listeners.erase(oldest);
}

HRESULT CMusicPlayer::UnregisterStatusListener(const std::wstring& target)
{
    m_statusListeners.erase(target);
    return S_OK;
}

HRESULT CMusicPlayer::UnregisterPlaylistListener(const std::wstring& target)
{
    m_playlistListeners.erase(target);
    return S_OK;
}

void CMusicPlayer::SendAllPlaylists()
{
    if (!m_owner) {
        return;
    }
    // A copy: registering may restore the state, which must not change the walk.
    const std::map<std::wstring, int> listeners = m_statusListeners;
    // The walk goes over the status listeners, and fetching the text registers each of them for
    // playlists too, so they also receive later mode and volume posts.
    for (const auto& listener : listeners) {
        Post(listener.first, L"setMusicAllPlaylist", RegisterPlaylistListener(listener.first));
    }
}

HRESULT CMusicPlayer::GetVolume(int* volume)
{
    if (!m_volume || !volume) {
        return E_FAIL;
    }
    return m_volume->GetVolume(*volume) ? S_OK : E_FAIL;
}

HRESULT CMusicPlayer::GetMute(bool* mute)
{
    if (!m_volume || !mute) {
        return E_FAIL;
    }
    return m_volume->GetMute(*mute) ? S_OK : E_FAIL;
}

HRESULT CMusicPlayer::SetMute(bool mute)
{
    if (!m_volume) {
        return E_FAIL;
    }
    return m_volume->SetMute(mute) ? S_OK : E_FAIL;
}

HRESULT CMusicPlayer::SetVolumeAndMute(int volume, bool mute)
{
    if (!m_volume) {
        return E_FAIL;
    }
    // Pins the value to the scale: -5 becomes 0 and 130 becomes 100.
    const int clamped = volume < 0 ? 0 : volume > kVolumeMax ? kVolumeMax : volume;
    bool currentMute = false;
    int currentVolume = 0;
    // The flag makes NotifyVolume drop one mixer notification, so it is raised only when both
    // volume and mute are about to differ. If just one changes, its notification goes through to
    // the listeners.
    if (m_volume->GetMute(currentMute) && m_volume->GetVolume(currentVolume) && currentMute != mute &&
        currentVolume != clamped) {
        m_ownVolumeChange = true;
    }
    // Both setters run before either result is judged, so a failed volume change does not keep the
    // mute from being set.
    const bool volumeSet = m_volume->SetVolume(clamped);
    const bool muteSet = m_volume->SetMute(mute);
    return volumeSet && muteSet ? S_OK : E_FAIL;
}

HRESULT CMusicPlayer::SetVolumeLevel(int volume)
{
    if (!m_volume) {
        return E_FAIL;
    }
    // 120 sets 100 and leaves a muted output muted, with S_OK whatever the setter says. A value in
    // range, such as 50, also lifts the mute.
    if (volume < 0 || volume > kVolumeMax) {
        // Out of range is pinned to the end of the scale; the mute state is left as it is.
        (void)m_volume->SetVolume(volume < 0 ? 0 : kVolumeMax);
        return S_OK;
    }
    if (!m_volume->SetVolume(volume)) {
        return E_FAIL;
    }
    bool mute = false;
    if (m_volume->GetMute(mute) && mute) {
        (void)m_volume->SetMute(false);
        m_ownVolumeChange = true;
    }
    return S_OK;
}

HRESULT CMusicPlayer::NotifyStatus()
{
    if (!m_owner) {
        return E_NOTIMPL;
    }
    int state = kSpectrumPaused;
    if (m_manager.IsPlaying()) {
        state = kSpectrumPlaying;
        m_stopped = false;
    } else if (!m_manager.IsPaused() || m_stopped) {
        state = kSpectrumStopped;
        m_stopped = true;
    }
    // The analyzer is told before the check for listeners, so the spectrum follows the play state
    // even when nobody is registered for it.
    m_analyzer.SetPlayState(state);
    if (m_statusListeners.empty() && m_customTarget.empty()) {
        return 1;
    }
    const std::wstring xml = m_manager.GetCurrentItemXml();
    for (const auto& listener : m_statusListeners) {
        Post(listener.first, L"onMusicStatusChanged", xml);
    }
    if (!m_customTarget.empty()) {
        Post(m_customTarget, L"onMusicStatusChanged", xml);
    }
    return 0;
}

void CMusicPlayer::NotifyMode()
{
    // Mode changes go to the playlist listeners, not to those registered for status.
    if (!m_owner || m_playlistListeners.empty()) {
        return;
    }
    const std::wstring xml = m_manager.GetModeXml();
    for (const auto& listener : m_playlistListeners) {
        Post(listener.first, L"onChangeMusicMode", xml);
    }
}

void CMusicPlayer::NotifyVolume(bool fromMixer)
{
    // The flag is for the mixer's echo of our own change; the movie's own question is always answered, or a
    // flag left by a change that no mixer reported (Wine has none) would swallow it.
    if (fromMixer && m_ownVolumeChange) {
        m_ownVolumeChange = false;
        return;
    }
    int volume = 0;
    bool mute = false;
    // Nothing is posted unless both values could be read, so listeners do not get a volume with a
    // made-up mute state.
    if (!m_owner || FAILED(GetVolume(&volume)) || FAILED(GetMute(&mute))) {
        return;
    }
    const std::wstring xml = L"<arg><volume>" + std::to_wstring(volume) + L"</volume><mute>" +
                             (mute ? L"true" : L"false") + L"</mute></arg>";
    for (const auto& listener : m_playlistListeners) {
        Post(listener.first, L"onSetVolume", xml);
    }
}

bool CMusicPlayer::AddPumpTarget(const std::wstring& target, int bands, int type)
{
    return m_analyzer.AddTarget(target, bands, type);
}

void CMusicPlayer::RemovePumpTarget(const std::wstring& target)
{
    m_analyzer.RemoveTarget(target);
}

void CMusicPlayer::PumpSpectrum()
{
    m_analyzer.Pump(m_manager,
                    [this](const std::wstring& target, const std::wstring& text) { Post(target, L"onPump", text); });
}

void CMusicPlayer::Post(const std::wstring& target, const wchar_t* label, const std::wstring& xml)
{
    if (m_owner) {
        m_owner->PostFlashCall(target, label, xml);
    }
}

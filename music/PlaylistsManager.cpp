/*
 * Joins the playlists to the track controller: a playlist turns a position or a step into a track
 * id, and SelectTrack opens that id. Loads fill one track list and the four library playlists from
 * the library service first and the media collection second. SetMode or SetCustomPlaylist must
 * choose a current playlist before moves do anything; until then they return E_ABORT. Counters
 * taken from the current group decide when continuous play ends. Mode, song and group are read
 * back from the registry when the state is restored.
 */
#include "PlaylistsManager.h"

#include "base/RegistryUtil.h"
#include "contracts/musiclibrary/MusicLibraryService.h"
#include "framework/Trace.h"
#include "music/MusicRegistry.h"
#include "music/library/MediaCollectionLoader.h"
#include "music/playlists/PlaylistDocuments.h"
#include "music/playlists/PlaylistServices_win.h"

#include <initializer_list>

namespace {

constexpr wchar_t kTraceContext[] = L"music library";
// One signed id tells the sources apart: 0 is no track, library tracks count up from 1, disc
// tracks run from -1 down to -999, and custom items start at -1000. So -5 is a disc track and
// -1000 a custom item.
constexpr int kFirstCustomId = -1000;
constexpr int kLastCdId = -999;

} // namespace

const wchar_t* MusicModeName(int mode)
{
    return PlayModeName(mode);
}

CPlaylistsManager::CPlaylistsManager() : m_loadOptions(DefaultLibraryLoadOptions())
{
    SetPlaylistServices(WindowsPlaylistServices(kMusicRegKey));
}

CPlaylistsManager::~CPlaylistsManager()
{
    // Framework threads call the chain's virtuals: they are turned away before any layer goes.
    DetachCallbacks();
    // The worker is the track controller's: only asked to stop here, so that it is on its way out while the
    // layers go. The track controller's teardown is the one bounded wait; a worker that outlives it is left
    // to end alone, on its own copy of the tracks.
    RequestAlbumArtWorkerStop();
}

// Replaces the options as a whole, the stop event included, so SetLoadStopEvent has to come after
// this call.
void CPlaylistsManager::SetLibraryLoadOptions(CLibraryLoadOptions options)
{
    m_loadOptions = std::move(options);
}

void CPlaylistsManager::SetMediaCoreFactory(MediaCoreFactory factory)
{
    m_mediaCoreFactory = std::move(factory);
}

void CPlaylistsManager::SetPlaylistServices(const CPlaylistServices& services)
{
    for (CPlaylist* list :
         std::initializer_list<CPlaylist*>{&m_album, &m_allShuffle, &m_artist, &m_genre, &m_cd, &m_custom}) {
        list->SetServices(services);
    }
}

// Reads the group at the playlist's current position, so the position must be set first. A group
// of 12 tracks gives a limit of 12, or 24 when doubled; without a playlist the limit is 0 and
// ContinuePlaying answers false at once.
void CPlaylistsManager::ResetCounters(bool doubled)
{
    m_playLimit = m_current ? m_current->GetGroupSizeAt() * (doubled ? 2 : 1) : 0;
    m_playedCount = 0;
    m_moveCount = 1;
}

void CPlaylistsManager::RebuildCdList()
{
    LONG count = 0;
    // A count that cannot be read makes an empty list. The stale mark is cleared even then, so the
    // drive is not asked again until the list is marked stale anew.
    if (FAILED(GetCdTrackCount(&count))) {
        count = 0;
    }
    m_cd.SetTrackCount(static_cast<int>(count));
    ClearCdListStale();
}

bool CPlaylistsManager::LoadFromService()
{
    return LoadLibraryService(Tracks(), {m_album, m_allShuffle, m_artist, m_genre}, m_loadOptions);
}

bool CPlaylistsManager::LoadFromMediaCollection(bool first)
{
    if (first) {
        if (!CreateMediaCollection(m_mediaCoreFactory, m_mediaCore, m_mediaCollection)) {
            return false;
        }
        // A core without a collection still counts as a successful first load; later loads then
        // stop at the missing collection.
        if (!m_mediaCollection) {
            return true;
        }
    } else if (!m_mediaCollection) {
        return false;
    }
    // A missing value leaves this at 0, and only exactly 1 turns the album art on.
    DWORD albumArt = 0;
    GetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"EnableWMAAlbumArt", albumArt);
    LoadMediaCollectionTracks(m_mediaCollection.Get(), Tracks(), {m_album, m_allShuffle, m_artist, m_genre},
                              albumArt == 1, m_loadOptions.fileExists);
    return first;
}

bool CPlaylistsManager::BuildLibrary()
{
    ResetTrackList();
    const bool service = LoadFromService();
    const bool collection = LoadFromMediaCollection(true);
    StartAlbumArtWorker();
    return service || collection;
}

bool CPlaylistsManager::RebuildLibrary()
{
    // The service is opened before anything is cleared: while it is busy the lists stay as they are.
    fw::ComPtr<IMusicLibraryService> service = m_busyService ? m_busyService : CreateLibraryService();
    m_busyService.Reset();
    std::vector<std::wstring> folders;
    const HRESULT opened = service ? TryOpenLibraryService(service.Get(), folders) : E_FAIL;
    // Keeping the service makes LibraryServiceBusy true, which is how a caller tells this false
    // from the other ones.
    if (opened == kServiceBusy) {
        m_busyService = service;
        return false;
    }
    if (service && FAILED(opened)) {
        fw::TraceHr(kTraceContext, L"opening the music-library service", opened);
    }
    // Nothing has been cleared up to here, so giving up leaves the tracks and the playlists whole.
    if (!StopAlbumArtWorker(kAlbumArtStopBoundMs)) {
        return false;
    }
    bool wasPlaying = false;
    // Library ids are indexes into the track list about to be emptied, so a library or disc
    // selection is closed first, after noting whether it played. A custom item does not depend on
    // that list and stays selected; the flag makes the next SetMode start from the first track
    // instead.
    if (Selection() >= kLastCdId) {
        wasPlaying = IsPlaying();
        (void)fw::TraceIfFailed(SelectTrack(0), kTraceContext, L"CTrackController::SelectTrack");
    } else {
        m_customAtRebuild = true;
    }
    for (CPlaylist* list : std::initializer_list<CPlaylist*>{&m_album, &m_allShuffle, &m_artist, &m_genre}) {
        list->ClearGroups();
    }
    ResetTrackList();
    if (service) {
        LoadOpenLibraryService(service.Get(), folders, Tracks(), {m_album, m_allShuffle, m_artist, m_genre},
                               m_loadOptions);
        service.Reset();
    }
    LoadFromMediaCollection(false);
    // The old ids mean nothing in the new list, so play resumes from the first position of the
    // current playlist, not from the former song. With an empty playlist SetTrack fails and
    // nothing plays.
    if (Selection() > kFirstCustomId) {
        m_customAtRebuild = false;
        if (SUCCEEDED(SetTrack(0)) && wasPlaying) {
            (void)fw::TraceIfFailed(Play(), kTraceContext, L"CKavCsMusicController::Play");
        }
    }
    StartAlbumArtWorker();
    return SUCCEEDED(opened);
}

// Afterwards LibraryServiceBusy is false and the next rebuild creates a new service.
void CPlaylistsManager::DropBusyService()
{
    m_busyService.Reset();
}

HRESULT CPlaylistsManager::RestoreSong()
{
    std::wstring key;
    DWORD cdTrack = 0;
    // The type of the stored value tells the source: a string is the key of a library track, a
    // number means a disc track. The search starts at 1 because 0 stands for no track, and a key
    // that is not found leaves the selection as it was.
    if (GetRegString(HKEY_CURRENT_USER, kMusicRegKey, L"SongID", key)) {
        for (int i = 1; i < Tracks().Size(); ++i) {
            if (Tracks().Key(i) == key) {
                SetSelection(i);
                break;
            }
        }
    } else if (GetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"SongID", cdTrack)) {
        if (IsCdListStale()) {
            RebuildCdList();
        }
        // The stored number is not used: a disc may have changed meanwhile, so play starts at its first track.
        SetSelection(m_cd.HasTracks() ? -1 : 0);
    }
    return SelectTrack(Selection());
}

// Without reset, an existing selection is kept and S_FALSE returned. S_FALSE also means that the
// state was restored but nothing was started; E_FAIL means the stored mode is not valid, and
// otherwise the result is that of Play.
HRESULT CPlaylistsManager::RestoreState(bool reset)
{
    if (reset) {
        SetSelection(0);
    } else if (Selection() != 0) {
        return S_FALSE;
    }
    DWORD status = 0;
    const bool wasPlaying =
        GetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"Status", status) && status == kMusicStatusPlaying;
    (void)fw::TraceIfFailed(RestoreSong(), kTraceContext, L"CPlaylistsManager::RestoreSong");
    // Stays 0, the all-shuffle mode, when no mode is stored.
    DWORD mode = 0;
    GetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"Mode", mode);
    const bool ok = SetMode(static_cast<int>(mode), false);
    if (ok) {
        // Places the playlist on the restored song; the stored group then picks among that song's
        // groups.
        m_current->FindTrack(Selection());
        std::wstring group;
        if (GetRegString(HKEY_CURRENT_USER, kMusicRegKey, L"PlaylistID", group) && !group.empty()) {
            m_current->SelectInGroup(group);
        }
    }
    if (Selection() != 0 && ok && wasPlaying) {
        return Play();
    }
    return ok ? S_FALSE : E_FAIL;
}

bool CPlaylistsManager::SetMode(int mode, bool autoPlay)
{
    const bool wasCustom = m_mode == kModeCustom;
    bool valid = true;
    switch (mode) {
    case kModeAllShuffle:
        m_current = &m_allShuffle;
        break;
    case kModeArtist:
        m_current = &m_artist;
        break;
    case kModeGenre:
        m_current = &m_genre;
        break;
    case kModeAlbum:
        m_current = &m_album;
        break;
    case kModeCd:
        if (IsCdListStale()) {
            RebuildCdList();
        }
        m_current = &m_cd;
        break;
    case kModeCustom:
        m_current = &m_custom;
        // Set ahead of SetTrack because an item that fails to open moves on through AdvanceTrack,
        // which goes by the mode.
        m_mode = kModeCustom;
        (void)fw::TraceIfFailed(SetTrack(0), kTraceContext, L"CPlaylistsManager::SetTrack");
        break;
    default:
        valid = false;
        break;
    }
    // Only an unknown mode before the first valid one gets here without a playlist.
    if (!m_current) {
        return valid;
    }
    ResetCounters(mode == kModeAllShuffle);
    if (valid) {
        m_mode = mode;
        // The custom mode is not stored, so the next start returns to the last library or disc
        // mode.
        if (mode != kModeCustom) {
            SetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"Mode", static_cast<DWORD>(mode));
            // Leaving the custom list goes back to the song it interrupted.
            if (wasCustom) {
                (void)fw::TraceIfFailed(RestoreSong(), kTraceContext, L"CPlaylistsManager::RestoreSong");
            }
        }
        // The library was rebuilt while a custom item was selected, so the new playlist starts at
        // its first track.
        if (m_customAtRebuild) {
            m_customAtRebuild = false;
            (void)fw::TraceIfFailed(SetTrack(0), kTraceContext, L"CPlaylistsManager::SetTrack");
        }
    }
    // With a track already selected the playlist only moves to it, and what is playing goes on
    // undisturbed.
    if (Selection() == 0 && m_current->HasTracks()) {
        if (SUCCEEDED(SetTrack(0)) && autoPlay) {
            (void)fw::TraceIfFailed(Play(), kTraceContext, L"CKavCsMusicController::Play");
        }
    } else {
        m_current->FindTrack(Selection());
    }
    return valid;
}

HRESULT CPlaylistsManager::SetTrack(int position)
{
    if (!m_current || !m_current->HasTracks()) {
        return E_ABORT;
    }
    // The position is set before the counters, which measure the group found there, and the track
    // is opened last.
    const int id = m_current->SelectPosition(m_current->ClampPosition(position));
    ResetCounters(m_current == &m_allShuffle);
    return SelectTrack(id);
}

HRESULT CPlaylistsManager::MoveTrack(int step)
{
    if (!m_current) {
        return E_ABORT;
    }
    // A step of 0 opens the selected track again without touching the position or the counters.
    if (step == 0) {
        return SelectTrack(Selection());
    }
    if (!m_current->HasTracks()) {
        return E_ABORT;
    }
    const int id = m_current->Step(step);
    // With a limit of 3 the count goes from 1 to 4 in three moves; the fourth makes it 5, above 3
    // + 1, and both counters start over.
    if (++m_moveCount > m_playLimit + 1) {
        m_playedCount = 0;
        m_moveCount = 1;
    }
    return SelectTrack(id);
}

// Asking has an effect: with a limit of 3 the answer is true after 0, 1 or 2 played tracks, and at
// 3 it is false and the count returns to 0, so the group can be played through again.
bool CPlaylistsManager::ContinuePlaying()
{
    if (m_playedCount < m_playLimit) {
        return true;
    }
    m_playedCount = 0;
    return false;
}

// Does nothing outside the all-shuffle mode, as the other playlists keep their order.
void CPlaylistsManager::ShuffleWindow(int head, int length)
{
    if (m_mode == kModeAllShuffle && m_current) {
        m_allShuffle.ShuffleWindow(head, length);
    }
}

HRESULT CPlaylistsManager::SetCustomPlaylist(const std::vector<std::wstring>& paths)
{
    (void)fw::TraceIfFailed(SetCustomItems(paths), kTraceContext, L"CTrackController::SetCustomItems");
    m_custom.SetItems(paths.size());
    m_current = &m_custom;
    // The mode first: a failing item moves on through AdvanceTrack, which steps as the mode says.
    m_mode = kModeCustom;
    (void)fw::TraceIfFailed(SetTrack(0), kTraceContext, L"CPlaylistsManager::SetTrack");
    ResetCounters(false);
    if (Selection() == 0 && m_custom.HasTracks()) {
        if (SUCCEEDED(SetTrack(0))) {
            (void)fw::TraceIfFailed(Play(), kTraceContext, L"CKavCsMusicController::Play");
        }
    } else {
        m_custom.FindTrack(Selection());
    }
    return S_OK;
}

std::wstring CPlaylistsManager::GetAllPlaylistsXml() const
{
    return AllPlaylistsXml(m_allShuffle, m_artist, m_genre, m_album);
}

std::wstring CPlaylistsManager::GetCurrentItemXml()
{
    if (!m_current) {
        return std::wstring();
    }
    // The element stays open here: the track's text supplies further attributes before the closing
    // mark.
    const std::wstring selected = L"<item selected=\"" + std::to_wstring(m_current->Position()) + L"\"";
    return selected + GetCurrentTrackXml() + L" />";
}

std::wstring CPlaylistsManager::GetModeXml() const
{
    if (!m_current) {
        return std::wstring();
    }
    return std::wstring(L"<arg><mode>") + MusicModeName(m_mode) + L"</mode><size>" +
           std::to_wstring(m_current->GetTrackCount()) + L"</size></arg>";
}

std::wstring CPlaylistsManager::GetPlaylistXml(int head, int length)
{
    return PlaylistPageXml(m_current, m_mode, head, length, *this);
}

// Runs on the framework's event thread, hence the atomic counter that ContinuePlaying compares
// with the limit.
void CPlaylistsManager::OnTrackPlayed()
{
    ++m_playedCount;
}

HRESULT CPlaylistsManager::AdvanceTrack()
{
    if (!m_current) {
        return E_ABORT;
    }
    if (m_mode != kModeCd) {
        HRESULT hr = MoveTrack(1);
        // E_ABORT means there is no track to move to, so the selection is closed.
        if (hr == E_ABORT) {
            hr = SelectTrack(0);
        }
        return hr;
    }
    const int id = m_current->Step(1);
    if (id == 0) {
        return SelectTrack(0);
    }
    // Id -1 is the disc's first track, so the step has wrapped past the end. The player does not
    // go back there by itself, so the track is opened and started here.
    if (id == -1) {
        HRESULT hr = SetTrack(0);
        if (SUCCEEDED(hr)) {
            hr = Play();
        }
        if (hr == E_ABORT) {
            (void)fw::TraceIfFailed(SelectTrack(0), kTraceContext, L"CTrackController::SelectTrack");
        }
        return hr;
    }
    // The CD player goes on to the next track by itself.
    SetSelection(id);
    return S_OK;
}

void CPlaylistsManager::ResetPosition()
{
    if (m_current) {
        // Positions count from 0, so -1 leaves the playlist on none of its tracks.
        m_current->SelectPosition(-1);
    }
}

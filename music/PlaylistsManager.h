#pragma once
// The top of the music controller chain: the six playlists and the play mode, the moves between tracks, the
// play counters that end continuous play after a group, the library loads and the documents for the movie.
#include "music/TrackController.h"
#include "music/library/LibraryLoader.h"
#include "music/library/MediaCollectionLoader.h"

#include <wmp.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

// Play modes; the names are those of the movie's documents.
enum MusicMode : int {
    kModeAllShuffle = 0,
    kModeArtist = 1,
    kModeGenre = 2,
    kModeAlbum = 3,
    kModeCd = 4,
    kModeCustom = 5,
};
const wchar_t* MusicModeName(int mode);

// MediaCoreFactory: see music/library/MediaCollectionLoader.h.

class CPlaylistsManager : public CTrackController {
public:
    CPlaylistsManager();
    ~CPlaylistsManager() override;

    // Seams for tests, set before the first load.
    void SetLibraryLoadOptions(CLibraryLoadOptions options);
    const CLibraryLoadOptions& LibraryLoadOptions() const { return m_loadOptions; }
    // The event that ends a load's wait for a busy service (the program closes).
    void SetLoadStopEvent(HANDLE stop) { m_loadOptions.stopEvent = stop; }
    void SetMediaCoreFactory(MediaCoreFactory factory);
    void SetPlaylistServices(const CPlaylistServices& services);

    // The first load (music start-up thread): true when at least one source loaded.
    bool BuildLibrary();
    // A reload on request: true when the service load succeeded; false and nothing changed when the
    // album-art worker does not stop in time or the service is busy. The service is asked once, without a
    // wait: while it is busy it is kept for the next try (LibraryServiceBusy).
    bool RebuildLibrary();
    bool LibraryServiceBusy() const { return static_cast<bool>(m_busyService); }
    // Lets a busy service go: the caller gave up trying.
    void DropBusyService();
    [[nodiscard]] HRESULT RestoreState(bool reset);
    // False for a mode outside 0..5.
    bool SetMode(int mode, bool autoPlay);
    [[nodiscard]] HRESULT SetTrack(int position);
    [[nodiscard]] HRESULT MoveTrack(int step);
    bool ContinuePlaying();
    void ShuffleWindow(int head, int length);
    [[nodiscard]] HRESULT SetCustomPlaylist(const std::vector<std::wstring>& paths);

    std::wstring GetAllPlaylistsXml() const;
    std::wstring GetCurrentItemXml();
    std::wstring GetModeXml() const;
    std::wstring GetPlaylistXml(int head, int length);

    void OnTrackPlayed() override;

    int Mode() const { return m_mode; }
    // Null before the first mode is set.
    CPlaylist* CurrentPlaylist() const { return m_current; }

protected:
    [[nodiscard]] HRESULT AdvanceTrack() override;
    void ResetPosition() override;

private:
    // Play limit from the group at the current position (twice that for all-shuffle), played 0, moved 1.
    void ResetCounters(bool doubled);
    void RebuildCdList();
    // The selection from SongID, then opened.
    [[nodiscard]] HRESULT RestoreSong();
    bool LoadFromService();
    // First load: creates the core; later loads reuse its collection and answer false.
    bool LoadFromMediaCollection(bool first);

    int m_playLimit = 0;
    // Counted by the framework's event thread, read on the user-interface thread.
    std::atomic<int> m_playedCount{0};
    int m_moveCount = 0;
    bool m_customAtRebuild = false;
    fw::ComPtr<IWMPCore> m_mediaCore;
    fw::ComPtr<IWMPMediaCollection> m_mediaCollection;
    int m_mode = 0;
    CPlaylist* m_current = nullptr;
    CAlbumPlaylist m_album;
    CAllShufflePlaylist m_allShuffle;
    CArtistPlaylist m_artist;
    CGenrePlaylist m_genre;
    CCDPlaylist m_cd;
    CCustomPlaylist m_custom;
    CLibraryLoadOptions m_loadOptions;
    // The service a refresh found busy, asked again by the next try: its busy spell is its own.
    fw::ComPtr<IMusicLibraryService> m_busyService;
    MediaCoreFactory m_mediaCoreFactory;
};

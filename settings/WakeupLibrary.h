#pragma once
// The wake-up page's read-only snapshot of the music library: the tracks and the album groups as the board's
// music module builds them, from the music-library service and then the media player's collection, so that
// the album and song the page stores are the ones the board plays.
#include "music/library/MediaCollectionLoader.h"
#include "music/playlists/Playlist.h"
#include "music/playlists/TrackList.h"
#include "framework/StopFlag.h"

#include <string>
#include <vector>

class CWakeupLibrary {
public:
    // `collection` makes the media player core (the system's when empty; tests hand a table-filled one).
    explicit CWakeupLibrary(MediaCoreFactory collection = {},
                            CLibraryLoadOptions options = DefaultLibraryLoadOptions());
    CWakeupLibrary(const CWakeupLibrary&) = delete;
    CWakeupLibrary& operator=(const CWakeupLibrary&) = delete;

    // Both sources, in this order; true when either answered. A raised `stop` (the page closes) ends the load
    // soon.
    bool Load(const StopFlag* stop = nullptr);
    // Lets go of the sources' objects, on the thread that loaded (the lists stay): a library loaded on a worker
    // is handed to the page without them.
    void ReleaseSources();

    // Empty for entry 0 and for an index outside the list.
    std::wstring GetTrackId(int index) const;
    // XML-escaped, as stored.
    std::wstring GetTrackTitle(int index) const;
    int GetTrackCount() const { return m_tracks.Size(); }
    const std::vector<CTrackGroup>& Groups() const { return m_albums.Groups(); }

private:
    bool LoadService();
    bool LoadCollection();

    MediaCoreFactory m_factory;
    CLibraryLoadOptions m_options;
    CTrackList m_tracks;
    CAlbumPlaylist m_albums;
    fw::ComPtr<IWMPCore> m_core;
    fw::ComPtr<IWMPMediaCollection> m_collection;
};

#pragma once
// Loading the music library from the music-library service into the track list and the album, all-shuffle,
// artist and genre playlists.
#include "music/playlists/Playlist.h"
#include "music/playlists/TrackList.h"

#include "framework/Handles.h"
#include "framework/StopFlag.h"

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

struct IMusicLibraryService;

struct CLibraryPlaylists {
    CAlbumPlaylist& albums;
    CAllShufflePlaylist& all;
    CArtistPlaylist& artists;
    CGenrePlaylist& genres;
};

struct CLibraryLoadOptions {
    // The service answers "busy" while it scans; the start-up thread waits, but not forever: 240 tries 500 ms
    // apart, two minutes. A refresh on the user-interface thread asks once per try and never sleeps there:
    // its tries come back as posted retries, as many and as far apart.
    int busyTries = 240;
    DWORD busyDelayMs = 500;
    // Set when the load is to end (the program closes): the busy wait stops at once. Null: never.
    HANDLE stopEvent = nullptr;
    // The same from a worker's flag, looked at in short steps of the busy wait. Null: never.
    const StopFlag* stop = nullptr;
    // File existence of jacket candidates.
    std::function<bool(const std::wstring&)> fileExists;
    // 0..32767, the jacket pick.
    std::function<int()> random;
};
CLibraryLoadOptions DefaultLibraryLoadOptions();

// Creates the service and opens it (retrying while busy within the bound); `folders` receives its folders.
// False when it cannot be created or opened; `service` is kept when it was created.
bool OpenLibraryService(fw::ComPtr<IMusicLibraryService>& service, std::vector<std::wstring>& folders,
                        const CLibraryLoadOptions& options);
// The service, created; null when it cannot be (traced).
fw::ComPtr<IMusicLibraryService> CreateLibraryService();
// One Open of a created service, `folders` filled when it opens: S_OK, kServiceBusy, or the failure.
[[nodiscard]] HRESULT TryOpenLibraryService(IMusicLibraryService* service, std::vector<std::wstring>& folders);
// Tracks, groups, shuffle cycles and jackets from a service already open.
void LoadOpenLibraryService(IMusicLibraryService* service, const std::vector<std::wstring>& folders, CTrackList& tracks,
                            CLibraryPlaylists lists, const CLibraryLoadOptions& options);
// Creates the service, opens it (retrying while busy within the bound), loads tracks, groups, shuffle cycles
// and jackets. False when the service cannot be created or opened.
bool LoadLibraryService(CTrackList& tracks, CLibraryPlaylists lists, const CLibraryLoadOptions& options);

// The library tracks by path (exact case), so that a file seen again keeps its index.
std::unordered_map<std::wstring, int> TrackPathMap(const CTrackList& tracks);
// Maps the item's key to the track of its path, appending the item when the path is new.
void MergeTrack(CTrackItem item, CTrackList& tracks, std::unordered_map<std::wstring, int>& paths,
                std::map<std::wstring, int>& map);

// The steps of a load, for a service already open.
bool AddLibraryTracks(IMusicLibraryService* service, const std::vector<std::wstring>& folders, CTrackList& tracks,
                      std::map<std::wstring, int>& map, const CLibraryLoadOptions& options);
bool FillFromLibrary(CPlaylist& list, IMusicLibraryService* service, const std::vector<std::wstring>& folders,
                     const std::map<std::wstring, int>& map, const CLibraryLoadOptions& options);
void AssignJackets(CTrackList& tracks, CAlbumPlaylist& albums, CArtistPlaylist& artists,
                   const std::function<int()>& random);

#pragma once
// Loading the music library from the media player's media collection, merged into what the music-library
// service gave: a file known to both is one track.
#include "LibraryLoader.h"
#include "framework/Handles.h"

#include <wmp.h>

#include <functional>
#include <map>
#include <string>

// Makes the media player core whose media collection the loads read. The default creates the system's
// control; tests hand a fake (the system's ProgID is never taken over).
using MediaCoreFactory = std::function<HRESULT(IWMPCore** core)>;

// The system's control, "WMPlayer.OCX".
[[nodiscard]] HRESULT CreateSystemMediaCore(IWMPCore** core);

// The first load's set-up: the core (from `factory`, the system's when empty) and its media collection.
// False when either cannot be had; true with a null collection when the core answers none.
bool CreateMediaCollection(const MediaCoreFactory& factory, fw::ComPtr<IWMPCore>& core,
                           fw::ComPtr<IWMPMediaCollection>& collection);

// Tracks, then album groups, shuffle cycles, artist and genre groups. `albumArt`: the album groups take the
// media player's own "AlbumArt_<id>_Large.jpg" beside their first file when it exists.
void LoadMediaCollectionTracks(IWMPMediaCollection* collection, CTrackList& tracks, CLibraryPlaylists lists,
                               bool albumArt, const std::function<bool(const std::wstring&)>& fileExists);

// The steps of a load.
bool AddMediaCollectionTracks(IWMPMediaCollection* collection, CTrackList& tracks, std::map<std::wstring, int>& map);
bool FillFromMediaCollection(CPlaylist& list, IWMPMediaCollection* collection, const std::map<std::wstring, int>& map,
                             bool albumArt, const std::function<bool(const std::wstring&)>& fileExists);

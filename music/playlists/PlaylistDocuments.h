#pragma once
// The documents the player sends to the movie about the playlists. Portable. Texts were escaped when stored.
#include "Playlist.h"

#include <string>

// "AllShuffle", "Artist", "Genre", "Album", "CD", "CustomPlaylist" for modes 0..5; "" otherwise.
const wchar_t* PlayModeName(int mode);
// <arg><allshuffle>…</allshuffle><artist>…</artist><genre>…</genre><album>…</album></arg>, each part only when
// its playlist has groups to show.
std::wstring AllPlaylistsXml(const CAllShufflePlaylist& all, const CArtistPlaylist& artists,
                             const CGenrePlaylist& genres, const CAlbumPlaylist& albums);
// <arg type="<mode>" head="<head>">items</arg> for a page of the current playlist; "" without one.
std::wstring PlaylistPageXml(const CPlaylist* current, int mode, int head, int length, const ITrackAttributes& tracks);

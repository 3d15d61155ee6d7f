#pragma once
// The playlists' services on Windows: the user's locale collation ignoring case, PlaylistID stored under the
// music key of HKEY_CURRENT_USER, the C runtime's generator.
#include "Playlist.h"

#include <string>

CPlaylistServices WindowsPlaylistServices(const std::wstring& musicKey);

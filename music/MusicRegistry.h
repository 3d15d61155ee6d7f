#pragma once
// The music module's registry key (HKCU).
extern const wchar_t kMusicRegKey[];

// Marks the music as playing, so that the board starts with music (used by the demo start).
void MarkMusicPlaying();

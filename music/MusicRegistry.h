#pragma once
// The music module's registry key (HKCU).
#include <windows.h>

extern const wchar_t kMusicRegKey[];

// The `Status` value: what the player last did successfully.
enum MusicStatus : DWORD {
    kMusicStatusPlaying = 1,
    kMusicStatusStopped = 2,
    kMusicStatusPaused = 3,
};

void WriteMusicStatus(MusicStatus status);

// Marks the music as playing, so that the board starts with music (used by the demo start).
void MarkMusicPlaying();

#pragma once
// The music module's registry key (HKCU).
#include "base/RegistryKeys.h"

#include <windows.h>

inline constexpr const wchar_t* kMusicRegKey = regkey::kOrvelMusic;

// The `Status` value: what the player last did successfully.
enum MusicStatus : DWORD {
    kMusicStatusPlaying = 1,
    kMusicStatusStopped = 2,
    kMusicStatusPaused = 3,
};

void WriteMusicStatus(MusicStatus status);

// Marks the music as playing, so that the board starts with music (used by the demo start).
void MarkMusicPlaying();

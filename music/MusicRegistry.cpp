/*
 * Stores the player's last status in the current user's registry key.
 */
#include "MusicRegistry.h"

#include "base/RegistryUtil.h"

void WriteMusicStatus(MusicStatus status)
{
    SetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"Status", status);
}

void MarkMusicPlaying()
{
    WriteMusicStatus(kMusicStatusPlaying);
}

#include "MusicRegistry.h"

#include "base/RegistryUtil.h"

const wchar_t kMusicRegKey[] = L"SOFTWARE\\Norvane Corporation\\Orvel\\Music";

void WriteMusicStatus(MusicStatus status)
{
    SetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"Status", status);
}

void MarkMusicPlaying()
{
    WriteMusicStatus(kMusicStatusPlaying);
}

#include "MusicRegistry.h"

#include "core/base/RegistryUtil.h"

#include <windows.h>

const wchar_t kMusicRegKey[] = L"SOFTWARE\\Norvane Corporation\\Orvel\\Music";

void MarkMusicPlaying()
{
    SetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"Status", 1);
}

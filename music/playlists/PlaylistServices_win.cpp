/*
 * Supplies playlists with Windows collation, registry storage and random numbers as callable
 * objects.
 */
#include "PlaylistServices_win.h"

#include "base/RegistryUtil.h"

#include <windows.h>

#include <cstdlib>

CPlaylistServices WindowsPlaylistServices(const std::wstring& musicKey)
{
    CPlaylistServices services;
    services.collateNoCase = [](const std::wstring& a, const std::wstring& b) {
        int c =
            ::CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), int(a.size()), b.data(), int(b.size()));
        // CompareStringW returns 1, 2 or 3, and subtracting CSTR_EQUAL gives -1, 0 or 1; 0 means
        // failure, which falls back to ordinal comparison.
        return c == 0 ? a.compare(b) : c - CSTR_EQUAL;
    };
    services.storePlaylistId = [musicKey](const std::wstring& key) {
        SetRegString(HKEY_CURRENT_USER, musicKey, L"PlaylistID", key);
    };
    services.random = [] { return std::rand(); };
    return services;
}

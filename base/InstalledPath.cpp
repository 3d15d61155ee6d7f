/*
 * Takes the board's full path from the registry and swaps its last component for another file's
 * name.
 */
#include "InstalledPath.h"

#include "base/RegistryKeys.h"
#include "base/RegistryUtil.h"

#include <windows.h>

bool GetInstalledBoardPath(std::wstring& path)
{
    path.clear();
    if (!GetRegString(HKEY_LOCAL_MACHINE, regkey::kOrvel, L"ApplicationPath", path)) {
        path.clear();
        return false;
    }
    return true;
}

std::wstring InstalledFilePath(const std::wstring& fileName)
{
    std::wstring app;
    if (!GetInstalledBoardPath(app)) {
        return std::wstring();
    }
    const size_t slash = app.rfind(L'\\');
    // The cut keeps the backslash: C:\A\b.exe with x.dll gives C:\A\x.dll.
    return (slash == std::wstring::npos ? std::wstring() : app.substr(0, slash + 1)) + fileName;
}

/*
 * Builds data paths from the shell's application-data folders, and program paths from the running
 * executable or the registry. The per-user base is worked out once and then served from a cache
 * guarded by g_lock; a sub-folder must pass PathInsideFolder before it is looked up or made.
 * Folders are created only for callers that ask for it with create; the all-users functions just
 * compose paths.
 */
#include "DataFolders.h"

#include "FileUtil.h"
#include "PathInsideFolder.h"
#include "RegistryUtil.h"

#include <windows.h>

#include <shlobj.h>

#include <mutex>
#include <vector>

namespace {

// Outermost first: BaseFolder creates them in this order because CreateDirectoryW makes one level
// at a time.
constexpr const wchar_t* kLevels[] = {
    L"\\Norvane Corporation",
    L"\\Norvane Corporation\\Pellux Daytide",
    L"\\Norvane Corporation\\Pellux Daytide\\Modules",
};
constexpr const wchar_t* kModulesSuffix = kLevels[2];

// Worker threads ask for folders too, so the first setting of the cache is made under a lock.
std::mutex g_lock;
// Empty until the base folder has been seen or made; guarded by g_lock, like the override below.
std::wstring g_cachedBase;
std::wstring g_appDataOverride;

bool PathExists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MakeFolder(const std::wstring& path)
{
    // An existing level counts as success, so two threads making the same folder do not fail each
    // other.
    return ::CreateDirectoryW(path.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

bool UserAppDataFolder(bool create, std::wstring& folder)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (!g_appDataOverride.empty()) {
            folder = g_appDataOverride;
            return true;
        }
    }
    wchar_t buffer[MAX_PATH] = {};
    HRESULT hr = ::SHGetFolderPathW(nullptr, CSIDL_APPDATA | (create ? CSIDL_FLAG_CREATE : 0), nullptr,
                                    SHGFP_TYPE_CURRENT, buffer);
    if (FAILED(hr) || buffer[0] == L'\0') {
        return false;
    }
    folder = buffer;
    return true;
}

// The base folder, from the cache or found anew; empty when the application-data folder is unknown or a
// level cannot be created.
std::wstring BaseFolder(bool create)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (!g_cachedBase.empty()) {
            return g_cachedBase;
        }
    }
    std::wstring appData;
    if (!UserAppDataFolder(create, appData)) {
        return std::wstring();
    }
    std::wstring base = appData + kModulesSuffix;
    if (!PathExists(base)) {
        // A path that is not on disk is returned but not cached; otherwise a later call with
        // create would take the cached path and never make the levels.
        if (!create) {
            return base;
        }
        for (const wchar_t* level : kLevels) {
            if (!MakeFolder(appData + level)) {
                return std::wstring();
            }
        }
    }
    std::lock_guard<std::mutex> guard(g_lock);
    // The lock was free during the disk work, so another thread may have stored its result first;
    // that one stays.
    if (g_cachedBase.empty()) {
        g_cachedBase = base;
    }
    return g_cachedBase;
}

} // namespace

std::wstring GetModuleDataFolder(bool create, const std::wstring& sub)
{
    std::wstring base = BaseFolder(create);
    if (base.empty() || sub.empty()) {
        return base;
    }
    const std::wstring path = PathInsideFolder(base + L"\\" + sub, base);
    if (path.empty()) {
        return std::wstring();
    }
    if (!create) {
        // A missing sub-folder gives an empty result here, whereas the base folder is returned
        // above even when it does not exist.
        return PathExists(path) ? path : std::wstring();
    }
    if (MakeFolder(path)) {
        return path;
    }
    // Most likely a missing parent: make the parents first, then try once more.
    std::wstring relative = path.size() > base.size() ? path.substr(base.size() + 1) : std::wstring();
    // For "a\b\c" the recursion makes "a\b", which in turn makes "a" if needed. A name of one
    // level has no parent to make, so its failure is final.
    size_t last = relative.rfind(L'\\');
    if (last == std::wstring::npos) {
        return std::wstring();
    }
    if (GetModuleDataFolder(true, relative.substr(0, last)).empty() || !MakeFolder(path)) {
        return std::wstring();
    }
    return path;
}

bool GetCommonModulesFolder(std::wstring& path)
{
    wchar_t buffer[MAX_PATH] = {};
    HRESULT hr = ::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer);
    if (FAILED(hr)) {
        buffer[0] = L'\0';
    }
    // On failure this is the bare suffix without a root, so the path is usable only when the
    // result is true.
    path = std::wstring(buffer) + kModulesSuffix;
    return SUCCEEDED(hr);
}

bool GetCommonAppDataFolder(std::wstring& path)
{
    wchar_t buffer[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer))) {
        path.clear();
        return false;
    }
    path = buffer;
    return true;
}

bool GetCommonProductFolder(const std::wstring& name, std::wstring& path)
{
    if (!GetCommonAppDataFolder(path)) {
        return false;
    }
    // kLevels[1] ends one level above Modules, so "Demo" gives "...\Pellux Daytide\Demo". Nothing
    // is created.
    path += std::wstring(kLevels[1]) + L"\\" + name;
    return true;
}

void GetProgramFolder(std::wstring& path)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            path.clear();
            return;
        }
        // A result that fills the buffer may be cut off, so the buffer grows from 260 to 520
        // characters and so on until the path is shorter than it.
        if (n < buffer.size()) {
            path.assign(buffer.data(), n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    size_t slash = path.rfind(L'\\');
    path.erase(slash == std::wstring::npos ? 0 : slash);
}

void GetProgramFolderPath(const std::wstring& name, std::wstring& path)
{
    GetProgramFolder(path);
    path += L"\\";
    path += name;
}

namespace testhooks {
void SetAppDataFolder(const std::wstring& appData)
{
    // The levels begin with a backslash, so trailing ones are cut here. The cached base must go
    // too, or BaseFolder would return the old folder without reading the override.
    std::lock_guard<std::mutex> guard(g_lock);
    g_appDataOverride = appData;
    while (!g_appDataOverride.empty() && g_appDataOverride.back() == L'\\') {
        g_appDataOverride.pop_back();
    }
    g_cachedBase.clear();
}
} // namespace testhooks

bool GetInstalledProgramPath(const std::wstring& name, std::wstring& path)
{
    path.clear();
    std::wstring app;
    if (!GetRegString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane Corporation\\Orvel", L"ApplicationPath", app)) {
        return false;
    }
    size_t slash = app.rfind(L'\\');
    // "C:\P\Main.exe" and "X.exe" give "C:\P\X.exe"; a value without a backslash gives the bare
    // name.
    path = (slash == std::wstring::npos ? std::wstring() : app.substr(0, slash + 1)) + name;
    return FileExists(path);
}

bool GetSettingProgramPath(std::wstring& path)
{
    return GetInstalledProgramPath(L"PeldaySetting.exe", path);
}

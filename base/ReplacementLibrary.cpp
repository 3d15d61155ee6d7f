/*
 * Loads a library named by an environment variable, either from a full drive path or from a given
 * module's folder.
 */
#include "base/ReplacementLibrary.h"

#include "base/ComponentLoader.h"

#include <new>
#include <string>

HMODULE LoadReplacementLibrary(const wchar_t* variable)
{
    wchar_t path[MAX_PATH] = {};
    DWORD n = ::GetEnvironmentVariableW(variable, path, MAX_PATH);
    // On a value that is too long the call returns the size needed, not a copied length, so path
    // must not be used.
    if (n == 0 || n >= MAX_PATH) {
        return nullptr;
    }
    std::wstring file(path, n);
    // Takes "C:\x" and longer; network paths and "C:x" fail.
    bool absolute = file.size() > 3 && file[1] == L':' && file[2] == L'\\';
    if (!absolute || file.find(L"..") != std::wstring::npos) {
        return nullptr;
    }
    return ::LoadLibraryW(file.c_str());
}

HMODULE LoadReplacementLibraryBeside(HMODULE module, const wchar_t* variable)
{
    wchar_t name[MAX_PATH] = {};
    DWORD n = ::GetEnvironmentVariableW(variable, name, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        return nullptr;
    }
    try {
        const std::wstring path = PathBesideModule(module, name);
        return path.empty() ? nullptr : ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

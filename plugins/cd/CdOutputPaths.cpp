/*
 * Prepares the place a track is written to, in two independent steps: one puts the track number in
 * front of the file name, the other makes the folders.
 */
#include "CdOutputPaths.h"

#include <cwchar>
#include <vector>

namespace cdplugin {

std::wstring NumberedPath(const std::wstring& path, LONG trackIndex)
{
    wchar_t prefix[8];
    std::swprintf(prefix, 8, L"%02d-", static_cast<int>(trackIndex + 1));
    // Index 0 with D:\a\b.wav gives D:\a\01-b.wav; a path without a backslash gets the prefix at
    // its very start.
    const size_t slash = path.find_last_of(L'\\');
    const size_t at = slash == std::wstring::npos ? 0 : slash + 1;
    return path.substr(0, at) + prefix + path.substr(at);
}

HRESULT CreateFolderChain(const std::wstring& folderIn)
{
    if (folderIn.empty()) {
        return E_INVALIDARG;
    }
    std::wstring folder = folderIn;
    if (folder.back() != L'\\') {
        folder += L'\\';
    }
    // Up from the full folder to the first level that exists or can be made, then down again.
    std::vector<size_t> pending;
    size_t end = folder.size() - 1; // the backslash that ends the level tried
    for (;;) {
        const std::wstring level = L"\\\\?\\" + folder.substr(0, end);
        if (::CreateDirectoryW(level.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS) {
            break;
        }
        pending.push_back(end);
        const size_t up = end == 0 ? std::wstring::npos : folder.rfind(L'\\', end - 1);
        if (up == std::wstring::npos || up < 2) {
            return E_FAIL;
        }
        end = up;
    }
    // The shortest missing level was pushed last, so the reverse walk makes parents before
    // children.
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
        const std::wstring level = L"\\\\?\\" + folder.substr(0, *it);
        if (!::CreateDirectoryW(level.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
            return E_FAIL;
        }
    }
    return S_OK;
}

} // namespace cdplugin

/*
 * Gives list elements their default preview and path matching, and holds the path rules the photo
 * code shares: where copies live, when two paths are equal, whether a volume is there, and which
 * files may be deleted as copies.
 */
#include "PhotoContentElement.h"

#include "base/DataFolders.h"
#include "base/PathInsideFolder.h"
#include "base/TextCompare.h"

#include <algorithm>
#include <cwctype>

bool CPhotoContentElement::GetPreviewPath(std::wstring& path, const PhotoExtraFormats&) const
{
    path = m_strPath;
    return true;
}

bool CPhotoContentElement::MatchesPath(const std::wstring& path) const
{
    return m_bMatched == 1 && SamePhotoPath(m_strPath, path);
}

std::wstring GetPhotoCacheFolder()
{
    const std::wstring photo = GetModuleDataFolder(false, L"Photo");
    if (photo.empty()) {
        return std::wstring();
    }
    // Creating the folder fails when it already exists, so that result is not looked at.
    const std::wstring cache = photo + L"\\Cache\\";
    ::CreateDirectoryW(cache.c_str(), nullptr);
    return cache;
}

bool PhotoVolumeAvailable(const std::wstring& path)
{
    std::wstring root;
    if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) {
        root = path.substr(0, 3);
    } else if (path.size() > 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/')) {
        // "\\server\share\": the share is the volume.
        size_t server = path.find_first_of(L"\\/", 2);
        size_t share = server == std::wstring::npos ? server : path.find_first_of(L"\\/", server + 1);
        root = (share == std::wstring::npos ? path : path.substr(0, share)) + L"\\";
    } else {
        // Not fully qualified: nothing to tell a missing drive by.
        return true;
    }
    // Only the root is looked up, so a deleted file on a present drive still gives true.
    return ::GetFileAttributesW(root.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool SamePhotoPath(const std::wstring& a, const std::wstring& b)
{
    return EqualsNoCase(a, b);
}

std::wstring PhotoPathKey(const std::wstring& path)
{
    return NoCaseKey(path);
}

void DeletePhotoCopy(const std::wstring& copy)
{
    // Only copies are deleted: a document naming some other file as a copy costs the user nothing.
    const std::wstring inside = PathInsideFolder(copy, GetPhotoCacheFolder());
    if (!inside.empty()) {
        ::SetFileAttributesW(inside.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(inside.c_str());
    }
}

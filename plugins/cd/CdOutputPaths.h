#pragma once
// The ripper's output paths: the numbered file name of a track and the folder chain it goes into.
#include <windows.h>

#include <string>

namespace cdplugin {

// The output path for a track: the file name prefixed with the track's number (track index + 1), "%02d-".
std::wstring NumberedPath(const std::wstring& path, LONG trackIndex);
// Creates the folder and every missing folder above it; E_INVALIDARG for an empty name, E_FAIL when no level
// can be made.
HRESULT CreateFolderChain(const std::wstring& folder);

} // namespace cdplugin

#pragma once
// Where the installed board is: the installer's HKLM ApplicationPath value (the board's full path) and the
// files beside it.
#include <string>

// The board's full path as installed; false, with the out empty, when the value is missing.
bool GetInstalledBoardPath(std::wstring& path);
// `fileName` beside the installed board, whether it exists or not; empty when the value is missing.
std::wstring InstalledFilePath(const std::wstring& fileName);

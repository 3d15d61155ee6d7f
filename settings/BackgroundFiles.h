#pragma once
// The background list on disk (bkimglist.dat) and the installer's background set-up: the all-users default
// list built from the installed Background folder and the installed data files' background made a full path.
#include <string>
#include <vector>

// ".jpg", ".jpeg" or ".swf" at the end of the path, in any letter case.
bool HasBackgroundExtension(const std::wstring& path);
// HasBackgroundExtension and a file (not a folder) under that path.
bool IsBackgroundFile(const std::wstring& path);

// The paths of the list file; false (and no paths) when the file is missing or its magic or count is wrong.
bool ReadBackgroundListFile(const std::wstring& listPath, std::vector<std::wstring>& paths);
// Writes the list file anew (a read-only one too), whole or not at all.
bool WriteBackgroundListFile(const std::wstring& listPath, const std::vector<std::wstring>& paths);

// Lists the folder's .jpg, then .jpeg, then .swf files (files only, in the order the search gives them) into
// `listPath`. False, and nothing written, when the folder holds none or the file cannot be written.
bool WriteDefaultBackgroundList(const std::wstring& folder, const std::wstring& listPath);
// Makes the background of an installed data file (`/conf_data/background`) a full path in `backgroundFolder`:
// a file name becomes the folder, a backslash and the name, in the form the file system reports for the file
// when it exists. False when nothing was changed: the file does not load, has no background, names none, names
// a path already in the folder or a path elsewhere, or cannot be saved.
bool SetDefaultBackgroundPath(const std::wstring& dataFile, const std::wstring& backgroundFolder);

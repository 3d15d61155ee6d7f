#pragma once
// The installer's set-up of the installed photo document: its folders are written relative to the all-users
// application-data folder and made full paths on the machine where it is installed.
#include <string>

// Puts `commonAppData` and a backslash before the `path` of every `folder` of `./conf_data/main/contents`,
// under the photo data lock, and saves the document when one changed. A path that is already absolute, empty,
// or would lead out of the folder (".." or a stream name) stays as it is, so a second run changes nothing.
// False when the document is missing, does not load, has no contents or cannot be saved.
bool PreparePhotoDataFile(const std::wstring& dataFile, const std::wstring& commonAppData);

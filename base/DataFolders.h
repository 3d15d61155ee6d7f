#pragma once
// Where the per-user and the all-users data of the board lie.
#include <string>

// The per-user Modules folder or one of its sub-folders ("/" or "\" as separator); empty on failure or
// when the sub-folder would lie outside the Modules folder.
std::wstring GetModuleDataFolder(bool create, const std::wstring& sub = std::wstring());
// The all-users Modules folder; the path always receives the Modules suffix, the result tells whether
// the all-users application-data folder was found.
bool GetCommonModulesFolder(std::wstring& path);
// The all-users application-data folder itself; false (and an empty path) when it cannot be had.
bool GetCommonAppDataFolder(std::wstring& path);
// A folder of the product's all-users data beside Modules ("Background", "Demo"); false when the all-users
// application-data folder cannot be had (the path is empty then).
bool GetCommonProductFolder(const std::wstring& name, std::wstring& path);
// The folder of the program's own executable, without a trailing backslash.
void GetProgramFolder(std::wstring& path);
void GetProgramFolderPath(const std::wstring& name, std::wstring& path);
// A file beside the installed main program (HKLM ApplicationPath, up to its last backslash, then `name`). The
// path is built whenever ApplicationPath is set; the result tells whether the file is there.
bool GetInstalledProgramPath(const std::wstring& name, std::wstring& path);
// The settings program beside the installed main program (HKLM ApplicationPath). The path is built whenever
// ApplicationPath is set; the result tells whether the file is there.
bool GetSettingProgramPath(std::wstring& path);

namespace testhooks {
// Puts `appData` in place of the user's application-data folder for GetModuleDataFolder (empty: the
// system's folder again) and forgets the cached base folder, so that a test works in its own folder.
void SetAppDataFolder(const std::wstring& appData);
} // namespace testhooks

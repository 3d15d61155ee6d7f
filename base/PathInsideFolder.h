#pragma once
// The one containment rule for names from outside (the movie, feeds, podcast and channel lists): both paths
// are made canonical first, then the path must go on from the folder's name at a separator, so that
// "..\ModulesX" lies outside "..\Modules".
#include <string>

// The canonical form of `path` (".", ".." and "/" resolved, no trailing separator) when it names something
// strictly below `folder`; empty otherwise. Outside are: an empty folder, a path that is not fully qualified
// ("C:\..." or "\\server\..."), the folder itself, a stream name ("name:stream"), a device name ("CON",
// "nul.txt", "COM1", ...) as a component below the folder, and whatever cannot be made canonical. Letter
// case does not matter.
std::wstring PathInsideFolder(const std::wstring& path, const std::wstring& folder);
// The same rule with the folder itself counted in: `path` made canonical is `folder` made canonical, or lies
// inside it as above.
bool PathAtOrInsideFolder(const std::wstring& path, const std::wstring& folder);

// True when a relative name from outside holds a ".." component or a ":" anywhere. Such names are refused
// as they stand, before any containment test, even where the canonical path would stay inside.
bool HasParentOrStreamPart(const std::wstring& name);

// True when `path` opens a device rather than a file: one of its components is a reserved device name ("CON",
// "nul.txt", "COM1", "D:\music\con.wma", ...), or it is in the "\\.\" device name space. Letter case
// does not matter.
bool NamesDevice(const std::wstring& path);

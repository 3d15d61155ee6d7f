#pragma once
// The stand-in's call log: every call it receives, one UTF-8 line of tab-separated fields, appended to
// the file named by FLASH_STANDIN_LOG (opened and closed per line: other processes read it meanwhile).
#include <windows.h>

#include <string>
#include <vector>

namespace flash {

// Writes the fields as one line (framework/LogLine.h) when the variable names a file; returns the line as
// written (without line end).
std::wstring AppendCallLog(const std::vector<std::wstring>& fields);
// The whole of a file of at most `maxBytes` (the movie, a site icon's movie); false when it is missing,
// larger or unreadable.
bool ReadSmallFile(const std::wstring& path, DWORD maxBytes, std::string* bytes);
// The value of a process environment variable; empty when unset.
std::wstring EnvironmentValue(const wchar_t* name);

} // namespace flash

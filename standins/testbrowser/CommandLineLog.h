#pragma once
// Appends "<program file name>\t<whole command line>" (UTF-8) to the file named by an environment variable.
#include "standins/common/StandinLog.h"

#include <string>

inline void LogCommandLine(const wchar_t* logVariable)
{
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const wchar_t* name = wcsrchr(self, L'\\');
    standin::AppendLogLine(logVariable, std::wstring(name ? name + 1 : self) + L"\t" + ::GetCommandLineW());
}

#pragma once
// Appends "<program file name>\t<whole command line>" (UTF-8) to the file named by an environment variable.
#include <windows.h>

#include <string>

inline void LogCommandLine(const wchar_t* logVariable)
{
    wchar_t path[1024];
    DWORD n = ::GetEnvironmentVariableW(logVariable, path, 1024);
    if (n == 0 || n >= 1024) {
        return;
    }
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const wchar_t* name = wcsrchr(self, L'\\');
    std::wstring line = std::wstring(name ? name + 1 : self) + L"\t" + ::GetCommandLineW() + L"\n";
    int bytes = ::WideCharToMultiByte(CP_UTF8, 0, line.data(), int(line.size()), nullptr, 0, nullptr, nullptr);
    std::string text(bytes, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line.data(), int(line.size()), &text[0], bytes, nullptr, nullptr);
    HANDLE h = ::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    ::WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr);
    ::CloseHandle(h);
}

#pragma once
// What every stand-in shares: its environment script and its call log, one UTF-8 line per call,
// appended to the file that an environment variable names (opened and closed per line, because the
// test reads the file while the stand-in runs).
#include <windows.h>
#include <objbase.h>

#include <cwchar>
#include <string>

namespace standin {

// The value of a process environment variable; empty when unset.
inline std::wstring EnvValue(const wchar_t* name)
{
    DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::wstring value(size, L'\0');
    DWORD length = ::GetEnvironmentVariableW(name, &value[0], size);
    value.resize(length < size ? length : 0);
    return value;
}

inline std::string Utf8(const std::wstring& s)
{
    int n = s.empty() ? 0 : ::WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), &out[0], n, nullptr, nullptr);
    }
    return out;
}

inline std::wstring Wide(const std::string& s)
{
    int n = s.empty() ? 0 : ::MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), &out[0], n);
    }
    return out;
}

// Appends the line (a line feed is added) to the file at `path`; nothing when it is empty.
inline void AppendLogLineTo(const std::wstring& path, const std::wstring& line)
{
    if (path.empty()) {
        return;
    }
    std::string bytes = Utf8(line) + "\n";
    // A reader may hold the file for a moment; retry briefly rather than lose the line.
    for (int attempt = 0; attempt < 50; ++attempt) {
        HANDLE file =
            ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            ::WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
            ::CloseHandle(file);
            return;
        }
        if (::GetLastError() != ERROR_SHARING_VIOLATION) {
            return;
        }
        ::Sleep(10);
    }
}

// Appends the line (a line feed is added) to the file named by `logVariable`; nothing when unset.
inline void AppendLogLine(const wchar_t* logVariable, const std::wstring& line)
{
    AppendLogLineTo(EnvValue(logVariable), line);
}

// "0x%08lX", the form of codes and status words in the logs.
inline std::wstring HexText(unsigned long value)
{
    wchar_t text[16];
    ::swprintf(text, 16, L"0x%08lX", value);
    return text;
}

inline std::wstring GuidText(const GUID& guid)
{
    wchar_t text[40] = {};
    ::StringFromGUID2(guid, text, 40);
    return text;
}

// True when the comma-separated list in the environment variable names `item`.
inline bool Listed(const wchar_t* variable, const wchar_t* item)
{
    std::wstring list = L"," + EnvValue(variable) + L",";
    return list.find(L"," + std::wstring(item) + L",") != std::wstring::npos;
}

// Appends the line to the log the variable names, dropping it when it cannot be built.
inline void LogLine(const wchar_t* logVariable, const std::wstring& line) noexcept
{
    try {
        AppendLogLine(logVariable, line);
    } catch (...) {
    }
}

} // namespace standin

#define PLV_BUILD
#include "Plv.h"

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring Env(const wchar_t* name)
{
    wchar_t buf[1024];
    DWORD n = ::GetEnvironmentVariableW(name, buf, 1024);
    return (n > 0 && n < 1024) ? std::wstring(buf, n) : std::wstring();
}

std::string Utf8(const std::wstring& s)
{
    if (s.empty()) {
        return {};
    }
    int n = ::WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// Keeps one call on one line.
std::wstring OneLine(const wchar_t* text)
{
    std::wstring out;
    for (const wchar_t* p = text ? text : L""; *p; ++p) {
        if (*p == L'\r') {
            out += L"\\r";
        } else if (*p == L'\n') {
            out += L"\\n";
        } else if (*p == L'\t') {
            out += L"\\t";
        } else {
            out += *p;
        }
    }
    return out;
}

void Log(const std::wstring& line)
{
    std::wstring path = Env(L"PLV_STANDIN_LOG");
    if (path.empty()) {
        return;
    }
    HANDLE h = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return;
    }
    std::string bytes = Utf8(line) + "\n";
    DWORD written = 0;
    ::WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    ::CloseHandle(h);
}

int g_luna = -1;

} // namespace

namespace PalvoAPI {
bool EnableLuna(bool on)
{
    if (g_luna < 0) {
        g_luna = Env(L"PLV_STANDIN_LUNA") == L"0" ? 0 : 1;
    }
    bool previous = g_luna == 1;
    g_luna = on ? 1 : 0;
    Log(std::wstring(L"EnableLuna\t") + (on ? L"1" : L"0") + L"\t" + (previous ? L"1" : L"0"));
    return previous;
}
} // namespace PalvoAPI

int PalvoMessageBox(const wchar_t* text, const wchar_t* caption, UINT type, HWND owner)
{
    wchar_t typeText[16];
    swprintf(typeText, 16, L"0x%X", type);
    Log(L"PalvoMessageBox\t" + OneLine(caption) + L"\t" + typeText + L"\t" + OneLine(text));
    std::wstring answer = Env(L"PLV_STANDIN_ANSWER");
    if (!answer.empty()) {
        return _wtoi(answer.c_str());
    }
    return ::MessageBoxW(owner, text, caption, type);
}

// Stand-in for the sample-music importer: records how it was started and ends.
// KAVIMPORT_STANDIN_LOG names the file that receives "args\t<arguments>" and "folder\t<working folder>".
#include <windows.h>

#include <string>

namespace {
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

// The command line without the program's own name.
std::wstring Arguments()
{
    const wchar_t* p = ::GetCommandLineW();
    if (*p == L'"') {
        for (++p; *p && *p != L'"'; ++p) {
        }
        if (*p) {
            ++p;
        }
    } else {
        while (*p && *p != L' ' && *p != L'\t') {
            ++p;
        }
    }
    if (*p == L' ') {
        ++p;
    }
    return p;
}
} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    wchar_t log[MAX_PATH] = {};
    DWORD n = ::GetEnvironmentVariableW(L"KAVIMPORT_STANDIN_LOG", log, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        return 0;
    }
    wchar_t folder[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, folder);
    std::string text = "args\t" + Utf8(Arguments()) + "\nfolder\t" + Utf8(folder) + "\n";
    HANDLE h = ::CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        ::WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr);
        ::CloseHandle(h);
    }
    return 0;
}

// Stand-in for the sample-music importer: records how it was started and ends.
// KAVIMPORT_STANDIN_LOG names the file that receives "args\t<arguments>" and "folder\t<working folder>".
#include "standins/common/StandinLog.h"

#include <string>

namespace {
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
    wchar_t folder[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, folder);
    standin::AppendLogLine(L"KAVIMPORT_STANDIN_LOG", L"args\t" + Arguments());
    standin::AppendLogLine(L"KAVIMPORT_STANDIN_LOG", std::wstring(L"folder\t") + folder);
    return 0;
}

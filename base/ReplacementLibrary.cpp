#include "base/ReplacementLibrary.h"

#include <string>

HMODULE LoadReplacementLibrary(const wchar_t* variable)
{
    wchar_t path[MAX_PATH] = {};
    DWORD n = ::GetEnvironmentVariableW(variable, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        return nullptr;
    }
    std::wstring file(path, n);
    bool absolute = file.size() > 3 && file[1] == L':' && file[2] == L'\\';
    if (!absolute || file.find(L"..") != std::wstring::npos) {
        return nullptr;
    }
    return ::LoadLibraryW(file.c_str());
}

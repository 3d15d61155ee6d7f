/*
 * Binds the creation functions on the first call of MediaFormat and hands out the same table from
 * then on. SystemCalls fills it from the system folder, then InstallStandin may replace it whole.
 * An entry that could not be bound stays null, so callers test it before use.
 */
#include "MediaFormatBinding.h"

#include "base/ReplacementLibrary.h"

#include <string>

namespace {

MediaFormatCalls SystemCalls()
{
    MediaFormatCalls calls = {};
    calls.size = sizeof(MediaFormatCalls);
    wchar_t path[MAX_PATH] = {};
    UINT n = ::GetSystemDirectoryW(path, MAX_PATH);
    // A result of MAX_PATH or more means the path did not fit; the 16 spare characters cover the
    // 12 of "\wmvcore.dll" and a terminator.
    if (n == 0 || n >= MAX_PATH - 16) {
        return calls;
    }
    std::wstring library = std::wstring(path, n) + L"\\wmvcore.dll";
    // Never freed, because the table keeps pointers into the module.
    HMODULE module = ::LoadLibraryW(library.c_str());
    if (module) {
        calls.WMCreateEditor = reinterpret_cast<WMCreateEditorFn>(::GetProcAddress(module, "WMCreateEditor"));
        calls.WMCreateReader = reinterpret_cast<WMCreateReaderFn>(::GetProcAddress(module, "WMCreateReader"));
    }
    return calls;
}

void InstallStandin(MediaFormatCalls& calls)
{
    // Only a library beside this component: the variable cannot make it load code from anywhere else.
    HMODULE self = nullptr;
    // The address of this function finds the component's own module rather than the program's, and
    // its reference count stays as it was, so nothing is released here.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(&InstallStandin), &self)) {
        return;
    }
    HMODULE module = LoadReplacementLibraryBeside(self, kMediaFormatStandinVariable);
    if (!module) {
        return;
    }
    auto install = reinterpret_cast<InstallMediaFormatStandinFn>(::GetProcAddress(module, kInstallMediaFormatStandin));
    // The install works on a copy, so a refusal or a table of another size leaves the system's
    // entries in place.
    MediaFormatCalls replaced = calls;
    if (install && install(&replaced) && replaced.size == sizeof(MediaFormatCalls)) {
        calls = replaced;
        return; // the library stays loaded: the table points into it
    }
    ::FreeLibrary(module);
}

} // namespace

const MediaFormatCalls& MediaFormat()
{
    static const MediaFormatCalls calls = [] {
        MediaFormatCalls c = SystemCalls();
        InstallStandin(c);
        return c;
    }();
    return calls;
}

/*
 * Builds the path of the launcher in the system folder, and finds boards by their program name in
 * a snapshot of all processes, so a test sees boards that another process started.
 */
#pragma once
// The staged screen-saver launcher, and the boards it starts, for its whole-program tests.
#include <windows.h>

#include <tlhelp32.h>

#include <string>
#include <vector>

inline std::wstring Launcher()
{
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system) + L"\\Pelday.scr";
}

inline std::vector<DWORD> BoardProcesses()
{
    std::vector<DWORD> ids;
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // dwSize must be set beforehand, or Process32FirstW fails.
    PROCESSENTRY32W e = {sizeof(e)};
    for (BOOL more = ::Process32FirstW(snap, &e); more; more = ::Process32NextW(snap, &e)) {
        if (::lstrcmpiW(e.szExeFile, L"Pelday.exe") == 0) {
            ids.push_back(e.th32ProcessID);
        }
    }
    ::CloseHandle(snap);
    return ids;
}

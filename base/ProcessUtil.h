#pragma once
// Starting a program, ending processes by name and adjusting token privileges.
#include "framework/Handles.h"

#include <windows.h>

#include <string>

// Posts WM_CLOSE to every top-level window of each process of that name, waits up to 5 s for it to end and
// terminates it otherwise. Returns the number of processes ended. The caller is not skipped: when its own name
// matches, it ends itself (exit code 0xFFFFFFFF) once the others are done, without waiting on itself.
// Opens `file` (a program, a shortcut or a document) through the shell, in `folder` when one is named, and
// hands its process over in `process` (empty when the shell started none, as for a document an open program
// takes). Waits for the shell's hand-over, so a caller that ends next does not cut the start short. False when
// the shell could not start it (the reason in GetLastError).
bool StartProgram(const std::wstring& file, const std::wstring& parameters, const std::wstring& folder, int show,
                  HWND owner, fw::UniqueHandle& process);
// StartProgram for a program that nothing waits for: its process handle is not kept.
bool StartDetached(const std::wstring& file, const std::wstring& parameters = std::wstring(), int show = SW_SHOWNORMAL,
                   HWND owner = nullptr);

// Opens `file` (a program, a document, a folder, a web page) as the shell's plain open call does: with `verb`,
// or the file's default action when it is null; no error box of the shell's own, and nothing waited for. False
// when the shell opened nothing; `code`, when given, receives the shell's answer (32 or less on a failure).
bool ShellOpen(HWND owner, const wchar_t* verb, const std::wstring& file,
               const std::wstring& parameters = std::wstring(), const std::wstring& folder = std::wstring(),
               int show = SW_SHOWNORMAL, INT_PTR* code = nullptr);

int TerminateProcessesByName(const std::wstring& exeName, bool useDebugPrivilege);
void PostCloseToProcessWindows(DWORD processId);
// Enables or disables a privilege the token holds; false when the account does not hold it.
bool SetTokenPrivilege(HANDLE token, const wchar_t* name, bool enable);
// The SID's string form ("S-1-5-..."), at most `maxChars` characters with the terminator.
bool SidToString(PSID sid, wchar_t* buffer, size_t maxChars);

#pragma once
// Ending processes by name and adjusting token privileges.
#include <windows.h>

#include <string>

// Posts WM_CLOSE to every top-level window of the process, waits up to 5 s for it to end and
// terminates it otherwise. Returns the number of processes ended. The caller is not skipped.
int TerminateProcessesByName(const std::wstring& exeName, bool useDebugPrivilege);
void PostCloseToProcessWindows(DWORD processId);
// Enables or disables a privilege the token holds; false when the account does not hold it.
bool SetTokenPrivilege(HANDLE token, const wchar_t* name, bool enable);
// The SID's string form ("S-1-5-..."), at most `maxChars` characters with the terminator.
bool SidToString(PSID sid, wchar_t* buffer, size_t maxChars);

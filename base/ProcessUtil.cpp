/*
 * Starts programs through the shell and ends running ones by name. Ending is gentle first: a
 * matching process is asked to close through its windows, given time, and only then terminated,
 * with the calling process left to the very end. The debug privilege that may be switched on
 * beforehand lets more processes be opened. The SID conversion stands apart and takes its
 * functions from ntdll at run time.
 */
#include "ProcessUtil.h"

#include "base/TextCompare.h"

#include "framework/Handles.h"

#include <shellapi.h>
#include <tlhelp32.h>
#include <winternl.h>

bool StartProgram(const std::wstring& file, const std::wstring& parameters, const std::wstring& folder, int show,
                  HWND owner, fw::UniqueHandle& process)
{
    SHELLEXECUTEINFOW sei = {sizeof(sei)};
    // Without SEE_MASK_NOCLOSEPROCESS the shell would leave hProcess empty and the caller would
    // have nothing to wait on.
    sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_DDEWAIT;
    sei.hwnd = owner;
    sei.lpVerb = L"open";
    sei.lpFile = file.c_str();
    sei.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    sei.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    sei.nShow = show;
    if (!::ShellExecuteExW(&sei)) {
        return false;
    }
    process.reset(sei.hProcess);
    return true;
}

bool StartDetached(const std::wstring& file, const std::wstring& parameters, int show, HWND owner)
{
    fw::UniqueHandle process;
    // Giving up the handle on return does not end the program.
    return StartProgram(file, parameters, std::wstring(), show, owner, process);
}

bool ShellOpen(HWND owner, const wchar_t* verb, const std::wstring& file, const std::wstring& parameters,
               const std::wstring& folder, int show, INT_PTR* code)
{
    const INT_PTR answer = reinterpret_cast<INT_PTR>(::ShellExecuteW(owner, verb, file.c_str(),
                                                                     parameters.empty() ? nullptr : parameters.c_str(),
                                                                     folder.empty() ? nullptr : folder.c_str(), show));
    if (code) {
        *code = answer;
    }
    return answer > 32;
}

int TerminateProcessesByName(const std::wstring& exeName, bool useDebugPrivilege)
{
    fw::UniqueHandle token;
    if (useDebugPrivilege) {
        if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) {
            // The privilege is a help, not a condition: gained or not, the walk below goes on with
            // whatever processes can be opened.
            if (!SetTokenPrivilege(token.get(), SE_DEBUG_NAME, true)) {
                token.reset();
            }
        }
    }
    fw::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return 0;
    }
    int count = 0;
    bool self = false;
    const DWORD selfId = ::GetCurrentProcessId();
    PROCESSENTRY32W entry = {sizeof(entry)};
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        // Opened before the name is compared, so a process that denies full access is passed over
        // and not counted, even if its name matches.
        fw::UniqueHandle process(::OpenProcess(PROCESS_ALL_ACCESS, FALSE, entry.th32ProcessID));
        if (!process || !EqualsNoCase(entry.szExeFile, exeName)) {
            continue;
        }
        // A process cannot end while it waits on itself: the caller ends itself at once, after the others.
        if (entry.th32ProcessID == selfId) {
            self = true;
            continue;
        }
        PostCloseToProcessWindows(entry.th32ProcessID);
        // A process without top-level windows gets no message and may simply use up the wait. The
        // waits run one after another: three processes that do not react take about 15 seconds.
        if (::WaitForSingleObject(process.get(), 5000) == WAIT_OBJECT_0) {
            ++count;
        } else if (::TerminateProcess(process.get(), 0xFFFFFFFF)) {
            ++count;
        }
    }
    // Terminating the own process runs no destructors, so the handles are released by hand first;
    // the count never reaches the caller here.
    if (self) {
        snapshot.reset();
        token.reset();
        ::TerminateProcess(::GetCurrentProcess(), 0xFFFFFFFF);
    }
    return count;
}

namespace {
BOOL CALLBACK PostCloseIfOwned(HWND hwnd, LPARAM processId)
{
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    if (owner == static_cast<DWORD>(processId)) {
        ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
    }
    // TRUE keeps the enumeration going, since one process may own several top-level windows.
    return TRUE;
}
} // namespace

void PostCloseToProcessWindows(DWORD processId)
{
    ::EnumWindows(PostCloseIfOwned, static_cast<LPARAM>(processId));
}

bool SetTokenPrivilege(HANDLE token, const wchar_t* name, bool enable)
{
    LUID luid;
    if (!::LookupPrivilegeValueW(nullptr, name, &luid)) {
        return false;
    }
    TOKEN_PRIVILEGES tp = {};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Luid = luid;
    tp.Privileges[0].Attributes = 0;
    TOKEN_PRIVILEGES previous = {};
    DWORD previousSize = sizeof(previous);
    ::AdjustTokenPrivileges(token, FALSE, &tp, sizeof(tp), &previous, &previousSize);
    // AdjustTokenPrivileges returns success even when the token lacks the privilege; only the last
    // error (ERROR_NOT_ALL_ASSIGNED) tells.
    if (::GetLastError() != ERROR_SUCCESS) {
        return false;
    }
    // The first call cleared the privilege and fetched its former attributes. One that was already
    // off counts as unchanged and may not be listed, so the count and the LUID are filled in again
    // before the wanted bit is set or cleared.
    previous.PrivilegeCount = 1;
    previous.Privileges[0].Luid = luid;
    if (enable) {
        previous.Privileges[0].Attributes |= SE_PRIVILEGE_ENABLED;
    } else {
        previous.Privileges[0].Attributes &= ~static_cast<DWORD>(SE_PRIVILEGE_ENABLED);
    }
    ::AdjustTokenPrivileges(token, FALSE, &previous, previousSize, nullptr, nullptr);
    return ::GetLastError() == ERROR_SUCCESS;
}

bool SidToString(PSID sid, wchar_t* buffer, size_t maxChars)
{
    if (!buffer || maxChars == 0) {
        return false;
    }
    buffer[0] = L'\0';
    using ConvertFn = LONG(WINAPI*)(PUNICODE_STRING, PSID, BOOLEAN);
    using FreeFn = VOID(WINAPI*)(PUNICODE_STRING);
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    auto convert =
        ntdll ? reinterpret_cast<ConvertFn>(::GetProcAddress(ntdll, "RtlConvertSidToUnicodeString")) : nullptr;
    auto release = ntdll ? reinterpret_cast<FreeFn>(::GetProcAddress(ntdll, "RtlFreeUnicodeString")) : nullptr;
    if (!convert || !release) {
        return false;
    }
    UNICODE_STRING text = {};
    if (convert(&text, sid, TRUE) < 0) {
        return false;
    }
    // Length is in bytes and leaves out any terminator. A text too long is cut, not refused:
    // "S-1-5-18" into 8 characters gives "S-1-5-1" and still true.
    size_t chars = text.Length / sizeof(wchar_t);
    if (chars > maxChars - 1) {
        chars = maxChars - 1;
    }
    wmemcpy(buffer, text.Buffer, chars);
    buffer[chars] = L'\0';
    // The conversion was told to allocate the text (TRUE), so it has to be given back through
    // ntdll's own release function.
    release(&text);
    return true;
}

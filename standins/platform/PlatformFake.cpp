// Fake of the system calls that Wine only stubs (power policies and states, idle time, session
// notifications, HTML Help) and of a few it cannot vary (screen size, the connection, the running screen
// saver), for whole-program tests. The program loads it when DAYTIDE_PLATFORM_FAKE names it. Scripted
// through the environment:
//   PLATFORM_FAKE_SCRIPT  file of "key value" lines, read again at every call, so a test can change it
//                         while the program runs; a key that is absent leaves the call to the system
//   PLATFORM_FAKE_LOG     file that receives one UTF-8 line per call of interest
// Keys: idle <seconds>|none, console <id>|none, screen <width> <height>, connected 0|1,
//   screensaver_running 0|1, power_timeout <seconds> with power_action <POWER_ACTION> and ac_line 0|1,
//   execution_state <flags>, suspend_result 0|1 (default 1; nothing is ever suspended),
//   help_cookie <n> (default 1), help_window 0|1 (default 1),
//   clock_ahead <seconds> (may be negative or have a fraction): the program's clock runs that far ahead of
//   the system's, and an absolute timer it sets rings when its own clock reaches the due time; a change
//   reaches the timers set after it.
#include "base/PlatformCalls.h"
#include "standins/common/StandinLog.h"

#include <htmlhelp.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <string>

namespace {

// The program's own table of calls as it stood at install, which the fakes fall back on when the
// script leaves a call to the system.
PlatformCalls g_system;

using standin::Utf8;
using standin::Wide;

std::wstring Env(const wchar_t* name)
{
    return standin::EnvValue(name);
}

// Fields in a line are separated by tabs, the call's name first, so a test can split the line
// without knowing the call.
void Log(const std::wstring& line)
{
    standin::AppendLogLine(L"PLATFORM_FAKE_LOG", line);
}

// Parses the whole script into a map. No path, or a file that can't be opened, gives an empty map,
// which reads the same as a script with every key absent.
std::map<std::wstring, std::wstring> ReadScript()
{
    std::map<std::wstring, std::wstring> values;
    std::wstring path = Env(L"PLATFORM_FAKE_SCRIPT");
    if (path.empty()) {
        return values;
    }
    // Sharing write and delete lets a test rewrite or replace the script while a call is reading
    // it.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return values;
    }
    std::string text;
    char buf[4096];
    DWORD got = 0;
    // A read that succeeds with 0 bytes is the end of the file; a read error also ends the loop
    // and keeps what came before.
    while (::ReadFile(h, buf, sizeof(buf), &got, nullptr) && got > 0) {
        text.append(buf, got);
    }
    ::CloseHandle(h);
    // Converted only once all bytes are in, since a UTF-8 character may be split between two
    // 4096-byte reads.
    std::wstring all = Wide(text);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find(L'\n', pos);
        std::wstring line = all.substr(pos, end == std::wstring::npos ? std::wstring::npos : end - pos);
        pos = end == std::wstring::npos ? all.size() : end + 1;
        // Drops the CR of a CRLF ending and trailing blanks before the key is cut, so "idle "
        // gives the key "idle" with an empty value.
        while (!line.empty() && (line.back() == L'\r' || line.back() == L' ')) {
            line.pop_back();
        }
        size_t space = line.find(L' ');
        if (!line.empty() && line[0] != L'#') {
            // Only the first space splits: "screen 800 600" becomes key "screen", value "800 600".
            // A line without a space is a key with an empty value, and a repeated key keeps its
            // last value. A second space stays in the value: numbers still parse, but a word such
            // as "none" no longer matches.
            values[line.substr(0, space)] = space == std::wstring::npos ? std::wstring() : line.substr(space + 1);
        }
    }
    return values;
}

// Leaves the value untouched when the key is absent. The file is read afresh for each lookup, so
// two lookups within one faked call can see different scripts.
bool Lookup(const wchar_t* key, std::wstring& value)
{
    auto script = ReadScript();
    auto it = script.find(key);
    if (it == script.end()) {
        return false;
    }
    value = it->second;
    return true;
}

// On an absent key the number keeps what the caller put there, which is how the fakes set their
// defaults.
bool LookupNumber(const wchar_t* key, long& number)
{
    std::wstring value;
    if (!Lookup(key, value)) {
        return false;
    }
    // Base 0 takes decimal, 0x hex and leading-zero octal, so "010" is 8. An empty or non-numeric
    // value counts as present and gives 0.
    number = std::wcstol(value.c_str(), nullptr, 0);
    return true;
}

std::wstring Number(unsigned long value)
{
    wchar_t text[32];
    std::swprintf(text, 32, L"%lu", value);
    return text;
}

// Never reaches the system's call, whatever the script says; the script only chooses the result
// the program sees.
BOOL WINAPI FakeSetSystemPowerState(BOOL suspend, BOOL force)
{
    Log(L"SetSystemPowerState\t" + Number(suspend != 0) + L"\t" + Number(force != 0));
    long result = 1;
    LookupNumber(L"suspend_result", result);
    return result != 0;
}

LONG WINAPI FakeCallNtPowerInformation(POWER_INFORMATION_LEVEL level, PVOID in, ULONG inSize, PVOID out, ULONG outSize)
{
    long state = 0;
    // The level and buffer are tested first, so the script is read only for a query it can answer.
    // Everything else goes to the system unlogged.
    if (level == SystemExecutionState && out && outSize >= sizeof(ULONG) && LookupNumber(L"execution_state", state)) {
        Log(L"CallNtPowerInformation\tSystemExecutionState");
        *static_cast<ULONG*>(out) = ULONG(state);
        // 0 is STATUS_SUCCESS; this call returns an NTSTATUS, not a BOOL.
        return 0;
    }
    return g_system.CallNtPowerInformation(level, in, inSize, out, outSize);
}

BOOLEAN WINAPI FakeGetCurrentPowerPolicies(PGLOBAL_POWER_POLICY global, PPOWER_POLICY policy)
{
    long timeout = 0;
    // power_timeout alone decides whether the policy is faked; power_action without it has no
    // effect here.
    if (!LookupNumber(L"power_timeout", timeout)) {
        return g_system.GetCurrentPowerPolicies(global, policy);
    }
    long action = PowerActionNone;
    LookupNumber(L"power_action", action);
    if (global) {
        *global = GLOBAL_POWER_POLICY();
    }
    if (policy) {
        *policy = POWER_POLICY();
        // Mains and battery get the same timeout and action, so the policy reads the same whatever
        // ac_line says.
        policy->user.IdleTimeoutAc = policy->user.IdleTimeoutDc = ULONG(timeout);
        policy->user.IdleAc.Action = policy->user.IdleDc.Action = POWER_ACTION(action);
    }
    return TRUE;
}

BOOL WINAPI FakeGetSystemPowerStatus(LPSYSTEM_POWER_STATUS status)
{
    long ac = 1;
    long timeout = 0;
    // Either key takes the call over. With only power_timeout present, ac keeps its preset 1 and
    // the machine reports mains power; the timeout's value is not used, just its presence.
    if (!LookupNumber(L"ac_line", ac) && !LookupNumber(L"power_timeout", timeout)) {
        return g_system.GetSystemPowerStatus(status);
    }
    *status = SYSTEM_POWER_STATUS();
    // The other fields stay 0 from the reset above, battery figures included.
    status->ACLineStatus = BYTE(ac);
    return TRUE;
}

// Logs the flags as eight hex digits, ES_CONTINUOUS with ES_SYSTEM_REQUIRED as 80000001, then
// still makes the system's call, so the returned previous state is the real one.
EXECUTION_STATE WINAPI FakeSetThreadExecutionState(EXECUTION_STATE flags)
{
    wchar_t text[32];
    std::swprintf(text, 32, L"%08lX", static_cast<unsigned long>(flags));
    Log(std::wstring(L"SetThreadExecutionState\t") + text);
    return g_system.SetThreadExecutionState(flags);
}

BOOL WINAPI FakeGetLastInputInfo(PLASTINPUTINFO info)
{
    std::wstring value;
    if (!Lookup(L"idle", value)) {
        return g_system.GetLastInputInfo(info);
    }
    Log(L"GetLastInputInfo\t" + value);
    // Plays a failing call: the structure is left as the caller passed it.
    if (value == L"none") {
        return FALSE;
    }
    // Unsigned arithmetic keeps this right across the tick counter's wrap. At tick 5000 with idle
    // 10, dwTime becomes 4294962296, and a caller's 5000 - dwTime gives 10000 ms again.
    info->dwTime = ::GetTickCount() - DWORD(std::wcstol(value.c_str(), nullptr, 0)) * 1000;
    return TRUE;
}

// Nothing is registered with the system, so success here does not make it send session-change
// messages to the window.
BOOL WINAPI FakeWTSRegisterSessionNotification(HWND window, DWORD flags)
{
    Log(L"WTSRegisterSessionNotification\t" + Number(flags));
    return TRUE;
}

BOOL WINAPI FakeWTSUnRegisterSessionNotification(HWND window)
{
    Log(L"WTSUnRegisterSessionNotification");
    return TRUE;
}

DWORD WINAPI FakeWTSGetActiveConsoleSessionId()
{
    std::wstring value;
    if (!Lookup(L"console", value)) {
        return g_system.WTSGetActiveConsoleSessionId();
    }
    if (value == L"none") {
        // The value the real function returns while no session is attached to the console.
        return 0xFFFFFFFF;
    }
    // "own" answers with this process's session, for a test that can't know the number beforehand.
    if (value == L"own") {
        DWORD session = 0;
        ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
        return session;
    }
    return DWORD(std::wcstoul(value.c_str(), nullptr, 0));
}

// No command reaches the real HTML Help. The log shows the command's number, the file and whether
// the caller passed an owner window.
HWND WINAPI FakeHtmlHelp(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data)
{
    Log(L"HtmlHelp\t" + Number(command) + L"\t" + (file ? file : L"") + L"\t" + (caller ? L"owner" : L"none"));
    long value = 1;
    switch (command) {
    // The cookie goes back through the data pointer, not the return value, which is null for this
    // command.
    case HH_INITIALIZE:
        LookupNumber(L"help_cookie", value);
        if (data) {
            *reinterpret_cast<DWORD_PTR*>(data) = DWORD_PTR(value);
        }
        return nullptr;
    case HH_DISPLAY_TOPIC:
        LookupNumber(L"help_window", value);
        // The desktop window serves as a valid non-null handle for the help window; help_window 0
        // plays a topic that could not be opened.
        return value ? ::GetDesktopWindow() : nullptr;
    default:
        return nullptr;
    }
}

BOOL WINAPI FakeSystemParametersInfo(UINT action, UINT param, PVOID data, UINT winIni)
{
    if (action == SPI_SETSCREENSAVEACTIVE) {
        // Logged only: the real call would broadcast a setting change to every window of the prefix.
        Log(L"SystemParametersInfo\tSETSCREENSAVEACTIVE\t" + Number(param) + L"\t" + Number(winIni));
        return TRUE;
    }
    long running = 0;
    // A query without a result pointer, or with the key absent, goes on to the system's call like
    // the remaining actions.
    if (action == SPI_GETSCREENSAVERRUNNING && data && LookupNumber(L"screensaver_running", running)) {
        Log(L"SystemParametersInfo\tGETSCREENSAVERRUNNING");
        *static_cast<BOOL*>(data) = running != 0;
        return TRUE;
    }
    return g_system.SystemParametersInfoCall(action, param, data, winIni);
}

int WINAPI FakeGetSystemMetrics(int index)
{
    std::wstring value;
    if ((index == SM_CXSCREEN || index == SM_CYSCREEN) && Lookup(L"screen", value)) {
        int width = 0, height = 0;
        // Both numbers must parse, or the system's size is used. With "screen 800 600" SM_CXSCREEN
        // gives 800 and SM_CYSCREEN 600.
        if (std::swscanf(value.c_str(), L"%d %d", &width, &height) == 2) {
            return index == SM_CXSCREEN ? width : height;
        }
    }
    return g_system.GetSystemMetrics(index);
}

// The flags follow the scripted state, LAN or offline, so they agree with the result; a null flags
// pointer is accepted.
BOOL WINAPI FakeInternetGetConnectedState(LPDWORD flags, DWORD reserved)
{
    long connected = 0;
    if (!LookupNumber(L"connected", connected)) {
        return g_system.InternetGetConnectedState(flags, reserved);
    }
    Log(L"InternetGetConnectedState\t" + Number(connected));
    if (flags) {
        *flags = connected ? INTERNET_CONNECTION_LAN : INTERNET_CONNECTION_OFFLINE;
    }
    return connected != 0;
}

// The clock's lead over the system's, in 100-nanosecond units.
LONGLONG ClockAhead()
{
    std::wstring value;
    if (!Lookup(L"clock_ahead", value)) {
        return 0;
    }
    // One second is 1e7 units: "1.5" gives 15000000 and "-2" gives -20000000.
    return LONGLONG(std::wcstod(value.c_str(), nullptr) * 1e7);
}

void WINAPI FakeGetSystemTimeAsFileTime(LPFILETIME time)
{
    g_system.GetSystemTimeAsFileTime(time);
    // Joined into 64 bits so that a carry or borrow passes between the two halves.
    ULARGE_INTEGER ticks = {{time->dwLowDateTime, time->dwHighDateTime}};
    // A negative lead wraps to a huge unsigned number, and the addition wraps back, which amounts
    // to subtracting it.
    ticks.QuadPart += ULONGLONG(ClockAhead());
    time->dwLowDateTime = ticks.LowPart;
    time->dwHighDateTime = ticks.HighPart;
}

BOOL WINAPI FakeSetWaitableTimer(HANDLE timer, const LARGE_INTEGER* due, LONG period, PTIMERAPCROUTINE routine,
                                 LPVOID argument, BOOL resume)
{
    // A negative due time is an interval from now, which a shifted clock does not change, so it
    // passes through unlogged.
    if (!due || due->QuadPart < 0) {
        return g_system.SetWaitableTimer(timer, due, period, routine, argument, resume);
    }
    // Logged as the program asked, in its own clock (UTC).
    FILETIME asked = {DWORD(due->QuadPart), DWORD(ULONGLONG(due->QuadPart) >> 32)};
    SYSTEMTIME at = {};
    ::FileTimeToSystemTime(&asked, &at);
    wchar_t text[32];
    std::swprintf(text, 32, L"%04u-%02u-%02u %02u:%02u:%02u", at.wYear, at.wMonth, at.wDay, at.wHour, at.wMinute,
                  at.wSecond);
    Log(std::wstring(L"SetWaitableTimer\t") + text + L"\t" + Number(resume != 0));
    LARGE_INTEGER system;
    // Back to the system's clock. With a lead of 3600 seconds, a timer due at 12:30 by the
    // program's clock is set for 11:30 system time, the moment the program reads 12:30.
    system.QuadPart = due->QuadPart - ClockAhead();
    return g_system.SetWaitableTimer(timer, &system, period, routine, argument, resume);
}

} // namespace

extern "C" __declspec(dllexport) BOOL InstallPlatformFake(PlatformCalls* calls)
{
    // The size check makes sure both sides were built with the same table layout; on a mismatch
    // the table is left alone.
    if (!calls || calls->size != sizeof(PlatformCalls)) {
        return FALSE;
    }
    // Must come before the replacements, while the table still holds the system's calls.
    // Installing twice over one table would save the fakes here and make them call themselves
    // without end.
    g_system = *calls;
    calls->SetSystemPowerState = FakeSetSystemPowerState;
    calls->CallNtPowerInformation = FakeCallNtPowerInformation;
    calls->GetCurrentPowerPolicies = FakeGetCurrentPowerPolicies;
    calls->GetSystemPowerStatus = FakeGetSystemPowerStatus;
    calls->SetThreadExecutionState = FakeSetThreadExecutionState;
    calls->GetLastInputInfo = FakeGetLastInputInfo;
    calls->WTSRegisterSessionNotification = FakeWTSRegisterSessionNotification;
    calls->WTSUnRegisterSessionNotification = FakeWTSUnRegisterSessionNotification;
    calls->WTSGetActiveConsoleSessionId = FakeWTSGetActiveConsoleSessionId;
    calls->HtmlHelpCall = FakeHtmlHelp;
    calls->SystemParametersInfoCall = FakeSystemParametersInfo;
    calls->GetSystemMetrics = FakeGetSystemMetrics;
    calls->InternetGetConnectedState = FakeInternetGetConnectedState;
    calls->GetSystemTimeAsFileTime = FakeGetSystemTimeAsFileTime;
    calls->SetWaitableTimer = FakeSetWaitableTimer;
    // Tells a test that the fake is in place before any faked call is logged.
    Log(L"installed");
    return TRUE;
}

/*
 * Builds the table behind Platform() and keeps it for the life of the process. The first call
 * fills it with the system's functions, then offers a copy to a library named in the environment,
 * whose edits count only if it accepts and the size field still matches. Some entries are also
 * passed to hooks in other modules, so replacing the whole table goes together with a call of
 * ApplySharedSources.
 */
#include "base/PlatformCalls.h"

#include "base/Connection.h"
#include "base/ReplacementLibrary.h"

#include <string>

namespace {

// HTML Help lives in hhctrl.ocx, loaded from the system folder on first use.
HWND WINAPI SystemHtmlHelp(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data)
{
    using HtmlHelpFn = HWND(WINAPI*)(HWND, LPCWSTR, UINT, DWORD_PTR);
    // Looked up once and kept, a failed lookup included: later calls then return null without
    // another try.
    static HtmlHelpFn function = [] {
        wchar_t path[MAX_PATH] = {};
        UINT n = ::GetSystemDirectoryW(path, MAX_PATH);
        // The appended name takes 11 characters and the terminator one more, hence 12: the longest
        // accepted folder has 247 characters, which makes 259 with the terminator, within the 260
        // of MAX_PATH.
        if (n == 0 || n >= MAX_PATH - 12) {
            return HtmlHelpFn(nullptr);
        }
        wcscat(path, L"\\hhctrl.ocx");
        HMODULE module = ::LoadLibraryW(path);
        return module ? reinterpret_cast<HtmlHelpFn>(::GetProcAddress(module, "HtmlHelpW")) : nullptr;
    }();
    return function ? function(caller, file, command, data) : nullptr;
}

PlatformCalls SystemCalls()
{
    PlatformCalls calls = {};
    calls.size = sizeof(PlatformCalls);
    calls.SetSystemPowerState = ::SetSystemPowerState;
    calls.CallNtPowerInformation = ::CallNtPowerInformation;
    calls.GetCurrentPowerPolicies = ::GetCurrentPowerPolicies;
    calls.GetSystemPowerStatus = ::GetSystemPowerStatus;
    calls.SetThreadExecutionState = ::SetThreadExecutionState;
    calls.GetLastInputInfo = ::GetLastInputInfo;
    calls.WTSRegisterSessionNotification = ::WTSRegisterSessionNotification;
    calls.WTSUnRegisterSessionNotification = ::WTSUnRegisterSessionNotification;
    calls.WTSGetActiveConsoleSessionId = ::WTSGetActiveConsoleSessionId;
    calls.HtmlHelpCall = SystemHtmlHelp;
    calls.SystemParametersInfoCall = ::SystemParametersInfoW;
    calls.GetSystemMetrics = ::GetSystemMetrics;
    calls.InternetGetConnectedState = ::InternetGetConnectedState;
    calls.GetSystemTimeAsFileTime = ::GetSystemTimeAsFileTime;
    calls.SetWaitableTimer = ::SetWaitableTimer;
    return calls;
}

// The idle policy and the connection check read these through their own hooks.
void ApplySharedSources(const PlatformCalls* calls)
{
    testhooks::SetPowerSources(calls ? calls->GetSystemPowerStatus : nullptr,
                               calls ? calls->GetCurrentPowerPolicies : nullptr);
    testhooks::SetConnectedStateSource(calls ? calls->InternetGetConnectedState : nullptr);
}

void InstallFakeFromEnvironment(PlatformCalls& calls)
{
    HMODULE module = LoadReplacementLibrary(L"DAYTIDE_PLATFORM_FAKE");
    if (!module) {
        return;
    }
    auto install = reinterpret_cast<InstallPlatformFakeFn>(::GetProcAddress(module, "InstallPlatformFake"));
    // The library works on a copy, so one that changes entries and then refuses leaves the real
    // table untouched.
    PlatformCalls replaced = calls;
    if (install && install(&replaced) && replaced.size == sizeof(PlatformCalls)) {
        calls = replaced;
        ApplySharedSources(&calls);
        return; // the library stays loaded: the table points into it
    }
    ::FreeLibrary(module);
}

} // namespace

PlatformCalls& Platform()
{
    static PlatformCalls calls = [] {
        PlatformCalls c = SystemCalls();
        InstallFakeFromEnvironment(c);
        return c;
    }();
    return calls;
}

namespace testhooks {
void ResetPlatform()
{
    // Platform() finishes its first-use setup before this assignment, so a replacement library
    // cannot come in after the reset.
    Platform() = SystemCalls();
    ApplySharedSources(nullptr);
}
} // namespace testhooks

#pragma once
// The system calls behind the main window's power, idle, session, screen-saver, connection and help
// behaviour and the wake-up program's clock and alarms, in one table. Wine only stubs several of them (power
// policies, session notifications) and a test cannot move the clock, so a test of the staged program can
// name a replacement library in DAYTIDE_PLATFORM_FAKE (an absolute path): its export
// InstallPlatformFake(PlatformCalls*) is called once, at the first use of the table, and may put its own
// functions in place of the system's. Without the variable every entry is the system's call.
#include <windows.h>

// powrprof.h has no include guard: it comes once, through SystemUtil.h.
#include "base/SystemUtil.h"

#include <wininet.h>
#include <wtsapi32.h>

struct PlatformCalls {
    DWORD size; // sizeof(PlatformCalls): a replacement library refuses a table of another layout
    decltype(&::SetSystemPowerState) SetSystemPowerState;
    decltype(&::CallNtPowerInformation) CallNtPowerInformation;
    decltype(&::GetCurrentPowerPolicies) GetCurrentPowerPolicies;
    decltype(&::GetSystemPowerStatus) GetSystemPowerStatus;
    decltype(&::SetThreadExecutionState) SetThreadExecutionState;
    decltype(&::GetLastInputInfo) GetLastInputInfo;
    decltype(&::WTSRegisterSessionNotification) WTSRegisterSessionNotification;
    decltype(&::WTSUnRegisterSessionNotification) WTSUnRegisterSessionNotification;
    decltype(&::WTSGetActiveConsoleSessionId) WTSGetActiveConsoleSessionId;
    HWND(WINAPI* HtmlHelpCall)(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data);
    decltype(&::SystemParametersInfoW) SystemParametersInfoCall;
    decltype(&::GetSystemMetrics) GetSystemMetrics;
    decltype(&::InternetGetConnectedState) InternetGetConnectedState;
    // The wake-up program reads the time and arms its absolute timers through these two, so that a test can
    // set its clock ahead (timers then ring when that clock reaches their time) instead of waiting for one.
    decltype(&::GetSystemTimeAsFileTime) GetSystemTimeAsFileTime;
    decltype(&::SetWaitableTimer) SetWaitableTimer;
};

// The process-wide table (user-interface thread). A replacement's power status and policy entries also
// feed GetIdlePowerPolicy, and its connection state IsInternetConnected.
PlatformCalls& Platform();

// The export a replacement library offers; FALSE leaves the table as it was.
using InstallPlatformFakeFn = BOOL (*)(PlatformCalls* calls);

namespace testhooks {
// Puts every entry back to the system's call (in-process tests change entries directly).
void ResetPlatform();
} // namespace testhooks

#pragma once
// Environment expansion, privileges, the foreground, the modules' window class, the Flash Player check and the idle
// policy.
#include <windows.h>

#include <powrprof.h>

#include <string>

// `text` with its %NAME% environment references expanded into `out` (which may be `text`); false when the
// expansion fails.
bool ExpandEnvironment(const std::wstring& text, std::wstring& out);
// Looks the privilege up (false when unknown) and enables or disables it in the token. True when the
// adjustment call succeeds; a privilege the account lacks is not detected.
bool EnablePrivilege(HANDLE token, const std::wstring& name, bool enable);
// EnablePrivilege on the process's own token; false when the token cannot be opened.
bool EnableProcessPrivilege(const std::wstring& name, bool enable);
// Brings the window to the foreground even while another process has it: attaches to the foreground
// thread's input and lowers the foreground lock time-out for the moment of the call.
void ForceForegroundWindow(HWND window);
// Registers (once), through the framework, a class with CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, no cursor and
// no icon and the brush, for the modules' hidden message windows (fw::CWnd::CreateMessageWindow); its name,
// empty on failure.
std::wstring RegisterModuleWndClass(HBRUSH background);
// -1 when the Flash Player control is not registered or cannot be asked for its version; else 1 when
// its version (high word major: 0x80000 is 8.0) is at least minimum, 0 when older. The version is stored
// when given and read.
int CheckFlashPlayer(LONG minimum, LONG* version = nullptr);
// The idle time-out in seconds of the current power scheme for the current power source (AC unless the
// line is offline) and that source's idle action; -1 when the status or the policies cannot be read.
int GetIdlePowerPolicy(POWER_ACTION& action);

namespace testhooks {
using PowerStatusFn = BOOL(WINAPI*)(LPSYSTEM_POWER_STATUS);
using PowerPoliciesFn = BOOLEAN(WINAPI*)(PGLOBAL_POWER_POLICY, PPOWER_POLICY);
// Puts other sources in place of GetSystemPowerStatus and GetCurrentPowerPolicies (null: the system's).
void SetPowerSources(PowerStatusFn status, PowerPoliciesFn policies);
} // namespace testhooks

#pragma once
// Privileges, the foreground, the modules' hidden window class, the Flash Player check and the idle
// power policy.
#include <windows.h>

#include <string>

// Adjusts the token for one privilege; true when the adjustment call succeeded (a privilege the account
// lacks is not detected here).
bool EnablePrivilege(HANDLE token, const wchar_t* name, bool enable);
bool EnableProcessPrivilege(const wchar_t* name, bool enable);
// Brings a window to the foreground even when this program is not the foreground process.
void ForceForegroundWindow(HWND window);
// Registers the class of the modules' hidden message windows; returns its name.
std::wstring RegisterModuleWndClass(HBRUSH background);
// -1 when the Flash Player control is not registered or cannot be asked, 1 when its version is at
// least `minimum` (major version in the high word), 0 when older. `version` may be null.
int CheckFlashPlayer(DWORD minimum, DWORD* version = nullptr);
// The idle time-out in seconds of the current power scheme for the current power source, -1 when
// the power status or policies cannot be read.
int GetIdlePowerPolicy(int& idleAction);

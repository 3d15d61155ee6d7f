#pragma once
// The screen-saver launcher's one run: which switch the system gave, and what it does for it. The system's
// answers come through CScreenSaverSystem, so that tests can give their own.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "base/NamedObjects.h"
#include "framework/Handles.h"

struct CLauncherSwitches {
    bool preview = false;     // P: the small monitor picture
    bool screenSaver = false; // S
    bool configure = false;   // C: (the owner window's number follows the colon)
};
// Only parameters with a leading "/" or "-" count; each is upper-cased and matched by the first of P, C:, S, T.
CLauncherSwitches ParseLauncherSwitches(const std::vector<std::wstring>& args);

struct CScreenSaverSystem {
    // SPI_GETSCREENSAVERRUNNING; false when the question fails.
    std::function<bool(bool& running)> screenSaverRunning;
    // Idle time-out in seconds for the current power source and the idle action; -1 when unknown.
    std::function<int(POWER_ACTION& action)> idlePolicy;
    std::function<bool(DWORD& tick)> lastInputTick;
    std::function<DWORD()> tickCount;
    std::function<bool(EXECUTION_STATE& state)> executionState;
    // "open" through the shell, shown normally; `process` receives the started process when there is one.
    std::function<bool(const std::wstring& file, const std::wstring& folder, fw::UniqueHandle& process)> open;
    std::function<void(HANDLE process)> waitForExit;
};
CScreenSaverSystem SystemScreenSaverCalls();

enum class LauncherOutcome {
    Nothing,         // preview, or no switch that acts
    SystemSleeping,  // the screen saver started just before the system goes to sleep: nothing started
    BoardWaited,     // the board was started and has ended
    BoardStarted,    // the board was started without waiting (a try from the display settings)
    BoardFailed,     // the board could not be started
    SettingsStarted, // the settings program was started
    SettingsFailed,
};

// `appPath` is the board's ApplicationPath ("" when missing), `settingPath` the settings program beside it.
LauncherOutcome RunScreenSaverLauncher(const CLauncherSwitches& switches, const std::wstring& appPath,
                                       const std::wstring& settingPath, const CScreenSaverSystem& system);

// The folder a started board works in: ApplicationPath up to its last backslash, looked for from the end
// down to the second character; "" when there is none there.
std::wstring BoardWorkingFolder(const std::wstring& appPath);

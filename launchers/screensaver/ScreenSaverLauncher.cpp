/*
 * Turns launcher switches into at most one started program and reports the outcome.
 * ParseLauncherSwitches collects flags, and RunScreenSaverLauncher ranks them: preview first, then
 * screen saver, then configuration. System queries and program starts go through the callables of
 * CScreenSaverSystem, which SystemScreenSaverCalls fills with the real ones.
 */
#include "ScreenSaverLauncher.h"

#include "base/PlatformCalls.h"
#include "base/ProcessUtil.h"
#include "base/SystemUtil.h"
#include "base/TextCompare.h"

#include <shellapi.h>

namespace {
// True when the system is about to sleep or hibernate on its own: the screen saver then starts nothing.
bool SystemGoesToSleep(const CScreenSaverSystem& system)
{
    POWER_ACTION action = PowerActionNone;
    int timeout = system.idlePolicy(action);
    DWORD lastInput = 0;
    if ((action != PowerActionSleep && action != PowerActionHibernate) || timeout <= 0 ||
        !system.lastInputTick(lastInput)) {
        return false;
    }
    // Unsigned subtraction stays right when the tick count wraps. With a timeout of 300, 299500 ms
    // gives 299 + 1 = 300, not yet past it; 300000 ms gives 301, which is.
    DWORD idle = (system.tickCount() - lastInput) / 1000 + 1;
    // Starting from 0, a failed query that leaves the value alone counts as no request to keep the
    // system awake.
    EXECUTION_STATE state = 0;
    (void)system.executionState(state);
    return DWORD(timeout) < idle && (state & ES_SYSTEM_REQUIRED) == 0;
}
} // namespace

CLauncherSwitches ParseLauncherSwitches(const std::vector<std::wstring>& args)
{
    CLauncherSwitches switches;
    for (const auto& arg : args) {
        if (arg.empty() || (arg[0] != L'/' && arg[0] != L'-')) {
            continue;
        }
        const std::wstring name = NoCaseKey(arg.substr(1));
        if (name == L"P") {
            // Flags add up rather than exclude each other; the order of tests in
            // RunScreenSaverLauncher decides which one wins.
            switches.preview = true;
        } else if (name.compare(0, 2, L"C:") == 0) {
            switches.configure = true;
        } else if (name == L"S") {
            switches.screenSaver = true;
        }
        // T (and anything else) does nothing.
    }
    return switches;
}

std::wstring BoardWorkingFolder(const std::wstring& appPath)
{
    // Scans from the end down to index 1, so `C:\Apps\board.exe` gives `C:\Apps`. An empty path,
    // or one whose only backslash comes first, gives an empty folder.
    for (size_t i = appPath.size(); i-- > 1;) {
        if (appPath[i] == L'\\') {
            return appPath.substr(0, i);
        }
    }
    return std::wstring();
}

LauncherOutcome RunScreenSaverLauncher(const CLauncherSwitches& switches, const std::wstring& appPath,
                                       const std::wstring& settingPath, const CScreenSaverSystem& system)
{
    if (switches.preview) {
        return LauncherOutcome::Nothing;
    }
    if (switches.screenSaver) {
        bool running = false;
        fw::UniqueHandle board;
        // A failed query counts as running, so only a definite "not running" takes the path that
        // leaves without waiting.
        if (!system.screenSaverRunning(running) || running) {
            if (SystemGoesToSleep(system)) {
                return LauncherOutcome::SystemSleeping;
            }
            if (!system.open(appPath, BoardWorkingFolder(appPath), board)) {
                return LauncherOutcome::BoardFailed;
            }
            // A start can succeed without handing back a process handle; there is then nothing to
            // wait for, and the outcome is still BoardWaited.
            if (board) {
                // The screen saver lasts as long as the board: the event stays held meanwhile.
                system.waitForExit(board.get());
            }
            return LauncherOutcome::BoardWaited;
        }
        // Tried from the display settings: the board starts and the launcher leaves at once.
        return system.open(appPath, std::wstring(), board) ? LauncherOutcome::BoardStarted
                                                           : LauncherOutcome::BoardFailed;
    }
    if (switches.configure) {
        fw::UniqueHandle settings;
        return system.open(settingPath, std::wstring(), settings) ? LauncherOutcome::SettingsStarted
                                                                  : LauncherOutcome::SettingsFailed;
    }
    return LauncherOutcome::Nothing;
}

// Through the platform table, so that a test of the staged launcher can say what Wine cannot (a running
// screen saver, the power scheme, the idle time).
CScreenSaverSystem SystemScreenSaverCalls()
{
    CScreenSaverSystem system;
    system.screenSaverRunning = [](bool& running) {
        BOOL answer = FALSE;
        if (!Platform().SystemParametersInfoCall(SPI_GETSCREENSAVERRUNNING, 0, &answer, 0)) {
            return false;
        }
        running = answer != FALSE;
        return true;
    };
    system.idlePolicy = [](POWER_ACTION& action) { return GetIdlePowerPolicy(action); };
    system.lastInputTick = [](DWORD& tick) {
        // GetLastInputInfo requires the structure size to be filled in before the call.
        LASTINPUTINFO info = {sizeof(info), 0};
        if (!Platform().GetLastInputInfo(&info)) {
            return false;
        }
        tick = info.dwTime;
        return true;
    };
    system.tickCount = [] { return ::GetTickCount(); };
    system.executionState = [](EXECUTION_STATE& state) {
        // The call returns an NTSTATUS, where 0 is success, so the comparison turns it into true.
        return Platform().CallNtPowerInformation(SystemExecutionState, nullptr, 0, &state, sizeof(state)) == 0;
    };
    system.open = [](const std::wstring& file, const std::wstring& folder, fw::UniqueHandle& process) {
        return StartProgram(file, std::wstring(), folder, SW_SHOWNORMAL, nullptr, process);
    };
    system.waitForExit = [](HANDLE process) { ::WaitForSingleObject(process, INFINITE); };
    return system;
}

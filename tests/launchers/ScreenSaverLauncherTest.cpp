/*
 * Checks how the launcher reads its switches, derives the board's working folder and decides what
 * to start, without starting a real process. A decision test sets the fields of a FakeSystem, and
 * Launch hands its callbacks to RunScreenSaverLauncher together with two fixed paths. The test
 * then compares the returned outcome with what the fake recorded, namely the files opened and the
 * waits made. The callbacks point back into the fake, so it has to outlive the run.
 */
#include "launchers/screensaver/ScreenSaverLauncher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
TEST(LauncherSwitches, EachSwitchByItsTest)
{
    // The three flags of a row stand in the order preview, screenSaver, configure. The rows pin
    // that C counts only with its colon, while S and P must be the whole word after the slash.
    struct Case {
        const char* name;
        std::vector<std::wstring> args;
        bool preview, screenSaver, configure;
    } cases[] = {
        {"preview with its window", {L"/p", L"1234"}, true, false, false},
        {"test mode", {L"/t"}, false, false, false},
        {"configure with its owner", {L"/c:5678"}, false, false, true},
        {"configure, dash and lower case", {L"-c:1"}, false, false, true},
        {"configure without a colon", {L"/c"}, false, false, false},
        {"screen saver", {L"/S"}, false, true, false},
        {"bare words do not count", {L"s", L"p"}, false, false, false},
        {"longer words do not count", {L"/save", L"/pp"}, false, false, false},
        {"several", {L"/s", L"/c:2", L"/p"}, true, true, true},
        {"none", {}, false, false, false},
    };
    for (const auto& c : cases) {
        CLauncherSwitches s = ParseLauncherSwitches(c.args);
        EXPECT_EQ(s.preview, c.preview) << c.name;
        EXPECT_EQ(s.screenSaver, c.screenSaver) << c.name;
        EXPECT_EQ(s.configure, c.configure) << c.name;
    }
}

TEST(LauncherSwitches, WorkingFolderOfTheBoard)
{
    // The folder comes back without its closing backslash, and a path with no folder part gives an
    // empty string.
    EXPECT_EQ(BoardWorkingFolder(L"C:\\Program Files\\Pelday.exe"), L"C:\\Program Files");
    EXPECT_EQ(BoardWorkingFolder(L"Pelday.exe"), L"");
    EXPECT_EQ(BoardWorkingFolder(L"\\Pelday.exe"), L""); // the first character is not looked at
    EXPECT_EQ(BoardWorkingFolder(L""), L"");
}

// The system as a test describes it, and what the launcher asked of it.
struct FakeSystem {
    // This is the return value of the screenSaverRunning callback, apart from its answer in
    // `running`: false means that the question itself failed.
    bool questionOk = true;
    bool running = true;
    // In seconds; -1 stands for a policy that could not be read, so by default the idle check
    // holds nothing back.
    int timeout = -1;
    POWER_ACTION action = PowerActionNone;
    bool inputKnown = true;
    // Both ticks are in milliseconds, and only their difference matters to the tests.
    DWORD lastInput = 0;
    DWORD now = 0;
    EXECUTION_STATE state = 0;
    bool openOk = true;
    std::vector<std::wstring> opened; // file|folder
    int waits = 0;

    CScreenSaverSystem Calls()
    {
        CScreenSaverSystem s;
        // The callbacks read the fields when they are called, so a test may still change them
        // after Calls().
        s.screenSaverRunning = [this](bool& r) {
            r = running;
            return questionOk;
        };
        s.idlePolicy = [this](POWER_ACTION& a) {
            a = action;
            return timeout;
        };
        s.lastInputTick = [this](DWORD& t) {
            t = lastInput;
            return inputKnown;
        };
        s.tickCount = [this] { return now; };
        s.executionState = [this](EXECUTION_STATE& st) {
            st = state;
            return true;
        };
        s.open = [this](const std::wstring& file, const std::wstring& folder, fw::UniqueHandle& process) {
            opened.push_back(file + L"|" + folder);
            if (openOk) {
                // Created signalled, so even a real wait on it would return at once. The
                // UniqueHandle owns the event and closes it; when openOk is false, `process` is
                // left as it came.
                process.reset(::CreateEventW(nullptr, TRUE, TRUE, nullptr)); // any handle will do
            }
            return openOk;
        };
        // Only counts: the tests need to know whether the launcher waited, not for how long.
        s.waitForExit = [this](HANDLE) { ++waits; };
        return s;
    }
};

const wchar_t kApp[] = L"C:\\Daytide\\Pelday.exe";
const wchar_t kSetting[] = L"C:\\Daytide\\PeldaySetting.exe";

// Takes the fake by reference, so that the caller can read `opened` and `waits` afterwards.
LauncherOutcome Launch(FakeSystem& system, bool preview, bool screenSaver, bool configure)
{
    CLauncherSwitches s;
    s.preview = preview;
    s.screenSaver = screenSaver;
    s.configure = configure;
    return RunScreenSaverLauncher(s, kApp, kSetting, system.Calls());
}

TEST(ScreenSaverLauncher, SwitchesChooseTheAction)
{
    FakeSystem preview;
    // With all three switches set, preview wins and nothing is opened.
    EXPECT_EQ(Launch(preview, true, true, true), LauncherOutcome::Nothing);
    EXPECT_TRUE(preview.opened.empty());

    FakeSystem configure;
    EXPECT_EQ(Launch(configure, false, false, true), LauncherOutcome::SettingsStarted);
    // Nothing follows the bar: the settings program is opened with an empty folder.
    EXPECT_EQ(configure.opened, std::vector<std::wstring>{std::wstring(kSetting) + L"|"});
    EXPECT_EQ(configure.waits, 0);

    FakeSystem both; // S before C:
    EXPECT_EQ(Launch(both, false, true, true), LauncherOutcome::BoardWaited);
    // One entry only: the settings program is not started in addition to the board.
    EXPECT_EQ(both.opened, std::vector<std::wstring>{std::wstring(kApp) + L"|C:\\Daytide"});

    FakeSystem none;
    EXPECT_EQ(Launch(none, false, false, false), LauncherOutcome::Nothing);
    EXPECT_TRUE(none.opened.empty());
}

TEST(ScreenSaverLauncher, ScreenSaverStartsTheBoard)
{
    FakeSystem running;
    EXPECT_EQ(Launch(running, false, true, false), LauncherOutcome::BoardWaited);
    EXPECT_EQ(running.waits, 1);

    FakeSystem unknown; // the question fails: as when a screen saver runs
    unknown.questionOk = false;
    unknown.running = false;
    EXPECT_EQ(Launch(unknown, false, true, false), LauncherOutcome::BoardWaited);
    EXPECT_EQ(unknown.waits, 1);

    FakeSystem tried; // from the display settings: no folder, no wait
    tried.running = false;
    EXPECT_EQ(Launch(tried, false, true, false), LauncherOutcome::BoardStarted);
    EXPECT_EQ(tried.opened, std::vector<std::wstring>{std::wstring(kApp) + L"|"});
    EXPECT_EQ(tried.waits, 0);

    FakeSystem failing;
    // A failed start leaves no process to wait for, so `waits` has to stay 0.
    failing.openOk = false;
    EXPECT_EQ(Launch(failing, false, true, false), LauncherOutcome::BoardFailed);
    EXPECT_EQ(failing.waits, 0);
}

TEST(ScreenSaverLauncher, NothingStartsJustBeforeTheSystemSleeps)
{
    const DWORD minute = 60 * 1000;
    // Time-outs are in seconds, idle times in milliseconds. By the sum noted at the last rows, 600
    // 000 ms gives 600 + 1 = 601, which is above 600, so the system counts as going to sleep.
    struct Case {
        const char* name;
        POWER_ACTION action;
        int timeout;
        DWORD idleMs;
        EXECUTION_STATE state;
        bool inputKnown;
        LauncherOutcome outcome;
    } cases[] = {
        {"sleeps after 10 min, 12 min idle", PowerActionSleep, 600, 12 * minute, 0, true,
         LauncherOutcome::SystemSleeping},
        {"hibernates after 10 min, 12 min idle", PowerActionHibernate, 600, 12 * minute, 0, true,
         LauncherOutcome::SystemSleeping},
        {"sleeps after 10 min, 5 min idle", PowerActionSleep, 600, 5 * minute, 0, true, LauncherOutcome::BoardWaited},
        {"system required by a program", PowerActionSleep, 600, 12 * minute, ES_SYSTEM_REQUIRED, true,
         LauncherOutcome::BoardWaited},
        {"idle action none", PowerActionNone, 600, 12 * minute, 0, true, LauncherOutcome::BoardWaited},
        {"idle action shutdown", PowerActionShutdown, 600, 12 * minute, 0, true, LauncherOutcome::BoardWaited},
        {"no time-out", PowerActionSleep, 0, 12 * minute, 0, true, LauncherOutcome::BoardWaited},
        {"policy unknown", PowerActionSleep, -1, 12 * minute, 0, true, LauncherOutcome::BoardWaited},
        {"last input unknown", PowerActionSleep, 600, 12 * minute, 0, false, LauncherOutcome::BoardWaited},
        // idle = 599 s / 1000 + 1 = 600: not above the time-out yet
        {"one second before", PowerActionSleep, 600, 599 * 1000 + 999, 0, true, LauncherOutcome::BoardWaited},
        {"at the time-out", PowerActionSleep, 600, 600 * 1000, 0, true, LauncherOutcome::SystemSleeping},
    };
    for (const auto& c : cases) {
        // A new fake for each row keeps `opened` free of earlier starts. `running` stays true, so
        // a board that does start ends as BoardWaited.
        FakeSystem system;
        system.action = c.action;
        system.timeout = c.timeout;
        system.inputKnown = c.inputKnown;
        system.lastInput = 0xFFFFF000; // the tick counter wraps in between
        // The sum overflows on purpose. For 12 minutes, 0xFFFFF000 + 720 000 wraps to 715 904, and
        // only an unsigned 32-bit subtraction gives 720 000 back.
        system.now = system.lastInput + c.idleMs;
        system.state = c.state;
        EXPECT_EQ(Launch(system, false, true, false), c.outcome) << c.name;
        // Checks both directions: nothing is opened when the system is about to sleep, and
        // something is opened in every other row.
        EXPECT_EQ(system.opened.empty(), c.outcome == LauncherOutcome::SystemSleeping) << c.name;
    }
}
} // namespace

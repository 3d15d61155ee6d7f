// The staged Wakeup.exe: its single instance, HALT, the Startup shortcut, the standby refusal and an alarm.
#include "tests/support/BoardDriver.h"
#include "tests/support/E2eFixture.h"
#include "tests/support/WakeupClock.h"
#include "base/CommonMessage.h"
#include "framework/Handles.h"

#include <shlwapi.h>
#include <shlobj.h>

#include <string>

namespace {
const wchar_t kTimerKey[] = L"Software\\Norvane Corporation\\Orvel\\Timer";

struct FindArgs {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK FindWindowOf(HWND hwnd, LPARAM param)
{
    auto* args = reinterpret_cast<FindArgs*>(param);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    // The program's hidden window, not a window the system makes for the process (its input window).
    if (owner == args->pid && (::GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_APPWINDOW) != 0) {
        args->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND WindowOf(HANDLE process)
{
    FindArgs args = {::GetProcessId(process), nullptr};
    ts::WaitUntil(
        [&] {
            ::EnumWindows(FindWindowOf, reinterpret_cast<LPARAM>(&args));
            return args.found != nullptr;
        },
        20000);
    return args.found;
}

class WakeupProgram : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        ::SHDeleteKeyW(HKEY_CURRENT_USER, kTimerKey);
        m_shortcut = ts::KnownFolder(CSIDL_STARTUP) + L"\\PeldayWakeup.lnk";
        ::SHCreateDirectoryExW(nullptr, ts::KnownFolder(CSIDL_STARTUP).c_str(), nullptr);
        ASSERT_TRUE(ts::WriteFileBytes(m_shortcut, "shortcut"));
        m_platformLog = m_dir / L"platform.log";
        m_extraEnv = wake::PlatformFakeEnv(m_dir / L"platform.txt", m_platformLog);
    }
    void TearDown() override
    {
        E2eTest::TearDown();
        ::DeleteFileW(m_shortcut.c_str());
        ::SHDeleteKeyW(HKEY_CURRENT_USER, kTimerKey);
    }

    static std::wstring Exe() { return ts::StagedPath(L"Wakeup.exe"); }

    // The alarm of the weekday of `when`, at its hour and minute.
    static void Schedule(const SYSTEMTIME& when)
    {
        INT32 time[2] = {when.wHour, when.wMinute};
        ::SHSetValueW(HKEY_CURRENT_USER, kTimerKey, L"WeekDayTimerProperties", REG_BINARY, time, sizeof(time));
        for (int day = 1; day <= 7; ++day) {
            DWORD on = day == when.wDayOfWeek + 1 ? 1 : 0;
            ::SHSetValueW(HKEY_CURRENT_USER, kTimerKey, (L"WeekDayTimerEnable" + std::to_wstring(day)).c_str(),
                          REG_BINARY, &on, sizeof(on));
        }
    }

    static LRESULT QuerySuspend(HWND window)
    {
        DWORD_PTR answer = 0;
        ::SendMessageTimeoutW(window, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0, SMTO_NORMAL, 10000, &answer);
        return LRESULT(answer);
    }

    std::wstring m_shortcut;
    std::wstring m_platformLog;
};

TEST_F(WakeupProgram, OneInstanceThatEndsWithoutItsShortcut)
{
    HANDLE first = Start(L"", Exe());
    ASSERT_TRUE(WindowOf(first));
    // A second start tells the first to re-arm and ends at once.
    ts::ProcessResult second = Run(L"", 20000, Exe());
    EXPECT_FALSE(second.timedOut);
    EXPECT_EQ(::WaitForSingleObject(first, 0), DWORD(WAIT_TIMEOUT));
    // Without the shortcut, that re-arming ends the first.
    ASSERT_TRUE(::DeleteFileW(m_shortcut.c_str()));
    EXPECT_FALSE(Run(L"", 20000, Exe()).timedOut);
    EXPECT_FALSE(ts::WaitProcess(first, 20000).timedOut);
    // And a start without the shortcut ends by itself.
    EXPECT_FALSE(Run(L"", 20000, Exe()).timedOut);
}

TEST_F(WakeupProgram, HaltEndsTheRunningCopyAndItself)
{
    HANDLE first = Start(L"halt", Exe()); // the bare word is no switch: a normal instance
    ASSERT_TRUE(WindowOf(first));
    ts::ProcessResult halt = Run(L"/halt", 30000, Exe());
    EXPECT_FALSE(halt.timedOut);
    EXPECT_EQ(halt.exitCode, DWORD(-1));
    EXPECT_FALSE(ts::WaitProcess(first, 20000).timedOut);
}

TEST_F(WakeupProgram, StandbyIsRefusedShortlyBeforeAnAlarm)
{
    Schedule(ts::LocalTimeIn(2)); // 61 to 120 seconds ahead
    HANDLE program = Start(L"", Exe());
    HWND window = WindowOf(program);
    ASSERT_TRUE(window);
    EXPECT_EQ(QuerySuspend(window), LRESULT(BROADCAST_QUERY_DENY));
    // The board does not run: the user hears why.
    EXPECT_TRUE(ts::WaitUntil([&] { return !MessageBoxes().empty(); }, 20000));
    // The prefix's locale (US English) chooses the usa library.
    EXPECT_EQ(MessageBoxes(), std::vector<std::wstring>{ts::StagedLibraryString(L"VellistoSetting_usa.dll", 190)});

    // Disconnected from the console no alarm runs; connected again they are armed again.
    ::SendMessageW(window, WM_WTSSESSION_CHANGE, WTS_CONSOLE_DISCONNECT, 0);
    EXPECT_EQ(QuerySuspend(window), LRESULT(TRUE));
    ::SendMessageW(window, WM_WTSSESSION_CHANGE, WTS_CONSOLE_CONNECT, 0);
    EXPECT_EQ(QuerySuspend(window), LRESULT(BROADCAST_QUERY_DENY));

    // Five minutes ahead, after the schedule is read again, standby is allowed. The request's re-arm is
    // posted to the program's own queue, so a query sent at once may come before it: the test waits for
    // the alarm armed anew, which the platform fake logs.
    SYSTEMTIME later = ts::LocalTimeIn(5);
    later.wSecond = 0;
    later.wMilliseconds = 0;
    Schedule(later);
    ::SendMessageW(window, g_commonMessage, WP_WAKEUP_REARM, 0);
    ASSERT_TRUE(ts::WaitUntil([&] { return wake::Logged(m_platformLog, wake::ArmedLine(later, 0)); }, 20000));
    EXPECT_EQ(QuerySuspend(window), LRESULT(TRUE));

    ::SendMessageW(window, g_commonMessage, WP_WAKEUP_CLOSE, 0);
    EXPECT_FALSE(ts::WaitProcess(program, 20000).timedOut);
}

TEST_F(WakeupProgram, AFloodOfStandbyNoticesOpensOneBoxAtATime)
{
    // Real boxes, which stay open until answered.
    m_extraEnv.push_back(L"PLV_STANDIN_ANSWER=");
    HANDLE program = Start(L"", Exe());
    HWND window = WindowOf(program);
    ASSERT_TRUE(window);
    for (int i = 0; i < 1000; ++i) {
        ::PostMessageW(window, WM_USER + 1, 0, 0);
    }
    // Queued behind the flood: once standby is refused, every notice before it has been handled.
    Schedule(ts::LocalTimeIn(2));
    ::PostMessageW(window, g_commonMessage, WP_WAKEUP_REARM, 0);
    EXPECT_TRUE(ts::WaitUntil([&] { return QuerySuspend(window) == LRESULT(BROADCAST_QUERY_DENY); }, 60000));
    const std::wstring refused = ts::StagedLibraryString(L"VellistoSetting_usa.dll", 190);
    EXPECT_EQ(MessageBoxes(), std::vector<std::wstring>{refused});

    // Answered, the box goes, and the next notice opens one again.
    BoardDriver driver(program);
    HWND box = driver.OpenBox();
    ASSERT_NE(box, nullptr);
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(ts::WaitUntil([&] { return !::IsWindow(box); }, 10000));
    ::PostMessageW(window, WM_USER + 1, 0, 0);
    EXPECT_TRUE(ts::WaitUntil([&] { return (box = driver.OpenBox()) != nullptr; }, 10000));
    EXPECT_EQ(MessageBoxes(), (std::vector<std::wstring>{refused, refused}));
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(ts::WaitUntil([&] { return !::IsWindow(box); }, 10000));

    ::PostMessageW(window, g_commonMessage, WP_WAKEUP_CLOSE, 0);
    ts::ProcessResult end = ts::WaitProcess(program, 20000);
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.exitCode, 0u);
}

TEST_F(WakeupProgram, AFloodOfRearmRequestsDoesNotHoldTheClose)
{
    // Every day armed, so that each re-arm does its whole work.
    Schedule(ts::LocalTimeIn(30));
    for (int day = 1; day <= 7; ++day) {
        DWORD on = 1;
        ::SHSetValueW(HKEY_CURRENT_USER, kTimerKey, (L"WeekDayTimerEnable" + std::to_wstring(day)).c_str(), REG_BINARY,
                      &on, sizeof(on));
    }
    HANDLE program = Start(L"", Exe());
    HWND window = WindowOf(program);
    ASSERT_TRUE(window);
    // Each re-arm took tens of milliseconds: handled one by one, this flood held the close for minutes.
    for (int i = 0; i < 2000; ++i) {
        ::PostMessageW(window, g_commonMessage, WP_WAKEUP_REARM, 0);
        ::PostMessageW(window, WM_TIMECHANGE, 0, 0);
    }
    ::PostMessageW(window, g_commonMessage, WP_WAKEUP_CLOSE, 0);
    ts::ProcessResult end = ts::WaitProcess(program, 30000);
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.exitCode, 0u);
}

TEST_F(WakeupProgram, AnAlarmStartsTheBoardWithMusic)
{
    const SYSTEMTIME alarm = wake::AlarmMinute();
    Schedule(alarm);
    HANDLE program = Start(L"", Exe());
    HWND window = WindowOf(program);
    ASSERT_TRUE(window);
    // The program's clock a few seconds before the alarm's minute, read by a re-arm: the alarm rings on that
    // clock, while on the system's it is still a minute or more away.
    const LONGLONG ahead = wake::ClockAhead(alarm, 4000);
    ASSERT_TRUE(ts::WriteFileBytes(m_dir / L"platform.txt", wake::ClockAheadLine(ahead)));
    ::SendMessageW(window, g_commonMessage, WP_WAKEUP_REARM, 0);
    ASSERT_TRUE(WaitForMovie(30000));
    EXPECT_TRUE(wake::Reached(alarm, ahead)); // not before its minute
    // The display is kept on while the key press wakes it, then the state before comes back.
    EXPECT_TRUE(ts::WaitUntil(
        [&] {
            for (const auto& line : ts::ReadLogLines(m_platformLog)) {
                if (line == L"SetThreadExecutionState\t80000002") {
                    return true;
                }
            }
            return false;
        },
        20000));
    // Armed for its minute, then for the same minute next week once it rang: nothing is due now, and the
    // program runs on.
    std::vector<std::wstring> armed;
    for (const auto& line : ts::ReadLogLines(m_platformLog)) {
        if (line.rfind(L"SetWaitableTimer\t", 0) == 0 && line.back() == L'1') {
            armed.push_back(line);
        }
    }
    ASSERT_GE(armed.size(), 2u);
    EXPECT_EQ(armed[armed.size() - 2], wake::ArmedLine(alarm, 0));
    EXPECT_EQ(armed.back(), wake::ArmedLine(alarm, 7));
    EXPECT_EQ(QuerySuspend(window), LRESULT(TRUE));
    EXPECT_EQ(::WaitForSingleObject(program, 0), DWORD(WAIT_TIMEOUT));
}
} // namespace

/*
 * Tests the weekday alarms on two levels. The WeekDayTimers tests work out alarm times and states
 * from registry values and a fake clock, whose callbacks read m_now, m_zone and m_autoDaylight at
 * each call, so a test moves time by assigning a field. The ResumeTimer and BusyAlarmWorker tests
 * start alarms at real system times and look for the notice in the queue of a window of their own
 * thread. The registry key is shared by the first group, which deletes it before and after each
 * test.
 */
#include "launchers/wakeup/WeekDayTimer.h"

#include "tests/support/TestSupport.h"
#include "tests/support/TraceReader.h"
#include "framework/Trace.h"
#include "framework/Worker.h"

#include <gtest/gtest.h>

#include <shlwapi.h>
#include <oleauto.h>

#include <optional>
#include <string>

namespace {
FILETIME Utc(int y, int m, int d, int h, int mi, int s = 0)
{
    // The third field is the weekday, which SystemTimeToFileTime ignores, so 0 will do for any
    // date.
    SYSTEMTIME t = {WORD(y), WORD(m), 0, WORD(d), WORD(h), WORD(mi), WORD(s), 0};
    FILETIME f;
    ::SystemTimeToFileTime(&t, &f);
    return f;
}

// Takes an OLE automation date: whole days since 30 December 1899, with the time of day as the
// fraction.
SYSTEMTIME FromDate(double date)
{
    SYSTEMTIME t = {};
    ::VariantTimeToSystemTime(date, &t);
    return t;
}

std::string Text(const SYSTEMTIME& t)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return text;
}

TIME_ZONE_INFORMATION UtcZone()
{
    // With a bias of 0 and no month in the change dates, this zone is UTC all year.
    return TIME_ZONE_INFORMATION{};
}

// Central Europe: +1 h, daylight time +2 h from the last Sunday of March 02:00 to the last Sunday of
// October 03:00.
TIME_ZONE_INFORMATION CentralEurope()
{
    TIME_ZONE_INFORMATION zone = {};
    // Biases are minutes to add to local time to get UTC, so -60 is one hour ahead. The daylight
    // bias comes on top: -60 - 60 = -120, two hours ahead.
    zone.Bias = -60;
    zone.DaylightBias = -60;
    // A year of 0 makes this a yearly rule: month 10, weekday 0 for Sunday, and 5 for the last
    // such day of the month, at 3:00.
    zone.StandardDate = {0, 10, 0, 5, 3, 0, 0, 0};
    zone.DaylightDate = {0, 3, 0, 5, 2, 0, 0, 0};
    return zone;
}

class WeekDayTimers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::SHDeleteKeyW(HKEY_CURRENT_USER, kWakeupTimerKey);
        m_clock.nowUtc = [this] { return m_now; };
        m_clock.zone = [this](TIME_ZONE_INFORMATION& zone) {
            zone = m_zone;
            return true;
        };
        m_clock.autoDaylight = [this] { return m_autoDaylight; };
    }
    void TearDown() override { ::SHDeleteKeyW(HKEY_CURRENT_USER, kWakeupTimerKey); }

    static void SetValue(const std::wstring& name, const void* data, DWORD size)
    {
        // A failed ASSERT leaves only this helper; the test that called it runs on.
        ASSERT_EQ(::SHSetValueW(HKEY_CURRENT_USER, kWakeupTimerKey, name.c_str(), REG_BINARY, data, size),
                  ERROR_SUCCESS);
    }
    static void SetTime(INT32 hour, INT32 minute)
    {
        // The value is eight bytes: the hour, then the minute, each as a 32-bit integer.
        INT32 time[2] = {hour, minute};
        SetValue(L"WeekDayTimerProperties", time, sizeof(time));
    }
    // Days count from 1 for Sunday to 7 for Saturday, so Wednesday is 4.
    static void Enable(int day, DWORD value = 1)
    {
        SetValue(L"WeekDayTimerEnable" + std::to_wstring(day), &value, sizeof(value));
    }

    // The next alarm of `day` at the registry's time: its local date and its UTC date as text.
    std::pair<std::string, std::string> Next(int day)
    {
        // A new timer for each call, so nothing carries over from an earlier alarm. `utc` is
        // filled before either text is made.
        CWeekDayTimer timer(day, m_clock);
        double utc = 0.0;
        EXPECT_TRUE(timer.NextTime(utc));
        return {Text(FromDate(timer.NextLocal())), Text(FromDate(utc))};
    }

    CAlarmClock m_clock;
    // The 20 seconds matter: an alarm at 10:30 has already passed, though the clock still shows
    // its minute.
    FILETIME m_now = Utc(2027, 12, 15, 10, 30, 20); // a Wednesday
    TIME_ZONE_INFORMATION m_zone = UtcZone();
    bool m_autoDaylight = true;
};

TEST_F(WeekDayTimers, NextAlarmAhead)
{
    // The rows run against Wednesday 10:30:20. An alarm at 10:31 is still to come today, while
    // 10:30 began 20 seconds ago and moves on seven days to the 22nd.
    struct Case {
        const char* name;
        int day, hour, minute;
        const char* local;
    } cases[] = {
        {"today, one minute ahead", 4, 10, 31, "2027-12-15 10:31:00"},
        {"today, this minute", 4, 10, 30, "2027-12-22 10:30:00"},
        {"today, earlier", 4, 7, 0, "2027-12-22 07:00:00"},
        {"yesterday", 3, 10, 31, "2027-12-21 10:31:00"},
        {"Saturday", 7, 23, 59, "2027-12-18 23:59:00"},
    };
    for (const auto& c : cases) {
        SetTime(c.hour, c.minute);
        EXPECT_EQ(Next(c.day).first, c.local) << c.name;
    }
}

TEST_F(WeekDayTimers, TimeFromTheRegistry)
{
    CWeekDayTimer timer(0, m_clock); // a day outside the week is Sunday
    EXPECT_EQ(timer.Day(), 1);
    EXPECT_FALSE(timer.Load()); // missing: 7:00
    // Hour and minute are checked as one number: 6:45 gives 6 * 100 + 45 = 645.
    EXPECT_EQ(timer.Hour() * 100 + timer.Minute(), 700);
    SetTime(6, 45);
    EXPECT_TRUE(timer.Load());
    EXPECT_EQ(timer.Hour() * 100 + timer.Minute(), 645);
    // One bad half discards both: 6:60 falls back to 7:00 and does not keep its hour.
    for (auto bad : {std::pair<INT32, INT32>{24, 0}, {6, 60}, {-1, 30}}) {
        SetTime(bad.first, bad.second);
        EXPECT_FALSE(timer.Load());
        EXPECT_EQ(timer.Hour() * 100 + timer.Minute(), 700);
    }
    // Four bytes hold an hour of 6 but no minute, so the value is refused as a whole.
    SetValue(L"WeekDayTimerProperties", "\x06\0\0\0", 4); // too short
    EXPECT_FALSE(timer.Load());
}

TEST_F(WeekDayTimers, DaylightTimeEdges)
{
    m_zone = CentralEurope();
    SetTime(2, 30);

    // 02:30 does not exist on 28 March 2027: the same time a week later.
    m_now = Utc(2027, 3, 27, 11, 0);
    // 4 April is in daylight time, two hours ahead of UTC, hence 00:30.
    EXPECT_EQ(Next(1), std::make_pair(std::string("2027-04-04 02:30:00"), std::string("2027-04-04 00:30:00")));
    // Without the machine's daylight adjustment only the plain conversion.
    m_autoDaylight = false;
    EXPECT_EQ(Next(1).first, "2027-03-28 02:30:00");
    // The cases below need the daylight rules again.
    m_autoDaylight = true;

    // 02:30 comes twice on 31 October 2027; at 02:10 of the second pass the standard-time reading is left.
    m_now = Utc(2027, 10, 31, 1, 10);
    // The clocks go back at 01:00 UTC, so 01:10 UTC is 02:10 for the second time. The first 02:30
    // was at 00:30 UTC and is gone; the second comes at 01:30 UTC.
    EXPECT_EQ(Next(1), std::make_pair(std::string("2027-10-31 02:30:00"), std::string("2027-10-31 01:30:00")));

    // An ordinary winter day: one hour off UTC.
    m_now = Utc(2027, 12, 15, 10, 30);
    // It is 11:30 local time on the Wednesday, so 02:30 has passed and the alarm falls a week
    // later.
    EXPECT_EQ(Next(4), std::make_pair(std::string("2027-12-22 02:30:00"), std::string("2027-12-22 01:30:00")));
}

TEST_F(WeekDayTimers, DueWithinThreeMinutesOfAnArmedAlarm)
{
    SetTime(10, 31);
    Enable(4);
    CWeekDayTimerSet set(m_clock);
    EXPECT_FALSE(set.IsWakeupDue(180)); // nothing armed
    // Fixes the alarm at 10:31:00 from the clock's 10:30:20. The rows below move only the clock
    // and do not arm again, so they measure the distance to this one alarm.
    set.ReArmAll(nullptr);
    ASSERT_EQ(set.Timer(4).State(), kTimerArmed);
    EXPECT_EQ(set.Timer(3).State(), kTimerIdle);
    struct Case {
        FILETIME now;
        bool due;
    } cases[] = {
        {Utc(2027, 12, 15, 10, 28, 1), true},  // 179 s before
        {Utc(2027, 12, 15, 10, 28, 0), false}, // 180 s before
        {Utc(2027, 12, 15, 10, 33, 59), true}, // 179 s after
        {Utc(2027, 12, 15, 10, 34, 0), false}, // 180 s after
    };
    for (const auto& c : cases) {
        m_now = c.now;
        EXPECT_EQ(set.IsWakeupDue(180) != FALSE, c.due) << Text(FromDate(0)) << " " << c.due;
    }
    set.StopAll();
    // Only 60 seconds before the alarm, which would count as due if it were still armed.
    m_now = Utc(2027, 12, 15, 10, 30, 0);
    EXPECT_FALSE(set.IsWakeupDue(180));
}

TEST_F(WeekDayTimers, OnlyAnEnabledDayIsArmed)
{
    SetTime(10, 31);
    CWeekDayTimerSet set(m_clock);
    struct Case {
        const char* name;
        // The lengths are given explicitly, since a string built from the bare literal would end
        // at its first zero byte.
        std::string value;
        int state;
    } cases[] = {
        {"1", std::string("\x01\0\0\0", 4), kTimerArmed},
        {"2", std::string("\x02\0\0\0", 4), kTimerIdle},
        {"1 in a longer value", std::string("\x01\0\0\0\0", 5), kTimerIdle},
        {"1 in one byte", std::string("\x01", 1), kTimerArmed},
        {"256", std::string("\0\x01\0\0", 4), kTimerIdle},
    };
    // The same set serves all rows, so ReArmAll must also disarm: the row with 2 finds day 4 still
    // armed by the row before it.
    for (const auto& c : cases) {
        SetValue(L"WeekDayTimerEnable4", c.value.data(), DWORD(c.value.size()));
        set.ReArmAll(nullptr);
        EXPECT_EQ(set.Timer(4).State(), c.state) << c.name;
    }
    ::SHDeleteValueW(HKEY_CURRENT_USER, kWakeupTimerKey, L"WeekDayTimerEnable4");
    set.ReArmAll(nullptr);
    EXPECT_EQ(set.Timer(4).State(), kTimerIdle);
}

// A window of this thread that only receives.
struct MessageWindow {
    MessageWindow()
    {
        // A message-only window is never shown and gets no broadcasts. What is posted to it waits
        // in this thread's queue until a test peeks for it.
        hwnd = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    }
    ~MessageWindow() { ::DestroyWindow(hwnd); }
    HWND hwnd;
};

FILETIME InMs(int ms)
{
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    // FILETIME counts 100 ns steps, 10 000 to the millisecond. The cast comes before the product
    // because the hour used below, 3 600 000 ms, gives 36 000 000 000, too much for an int.
    ULONGLONG t = ((ULONGLONG(now.dwHighDateTime) << 32) | now.dwLowDateTime) + ULONGLONG(ms) * 10000;
    return FILETIME{DWORD(t), DWORD(t >> 32)};
}

TEST(ResumeTimer, RingsOnceAndTellsTheWindow)
{
    MessageWindow window;
    // Declared after the window, so the set and its alarms are destroyed while the window still
    // exists.
    CWeekDayTimerSet set;
    CWeekDayTimer& timer = set.Timer(2);
    ASSERT_TRUE(timer.Start(window.hwnd, InMs(200), TRUE));
    EXPECT_EQ(timer.State(), kTimerArmed);
    MSG msg = {};
    DWORD start = ::GetTickCount();
    bool got = false;
    // Polls with a limit, because a blocking GetMessage would hang the test if no notice came. The
    // unsigned difference stays right when the tick counter wraps.
    while (!got && ::GetTickCount() - start < 10000) {
        got = ::PeekMessageW(&msg, window.hwnd, TimerFiredMessage(), TimerFiredMessage(), PM_REMOVE) != FALSE;
        ::Sleep(10);
    }
    ASSERT_TRUE(got);
    // The notice carries the address of the CResumeTimer part. The static_cast comes first because
    // a base part need not lie at the address of the whole object.
    EXPECT_EQ(msg.wParam, reinterpret_cast<WPARAM>(static_cast<CResumeTimer*>(&timer)));
    // Taken once; a forged or repeated notice is nobody's.
    EXPECT_EQ(set.TakeFired(WPARAM(0x1234)), nullptr);
    EXPECT_EQ(set.TakeFired(msg.wParam), &timer);
    EXPECT_EQ(set.TakeFired(msg.wParam), nullptr);
    // An alarm that has rung still has to be stopped; only the second Stop finds nothing to do.
    EXPECT_TRUE(timer.Stop());
    EXPECT_EQ(timer.State(), kTimerIdle);
    EXPECT_FALSE(timer.Stop());
}

TEST(ResumeTimer, StoppingAWaitingAlarmPostsNothing)
{
    MessageWindow window;
    CWeekDayTimerSet set;
    CWeekDayTimer& timer = set.Timer(3);
    ASSERT_TRUE(timer.Start(window.hwnd, InMs(3600 * 1000), TRUE));
    EXPECT_TRUE(timer.Stop()); // returns once the worker has ended: anything it posted is queued by now
    MSG msg;
    EXPECT_FALSE(::PeekMessageW(&msg, window.hwnd, TimerFiredMessage(), TimerFiredMessage(), PM_REMOVE));
    EXPECT_EQ(timer.State(), kTimerIdle);
}
// An alarm whose worker the test holds once its wait has ended, as if it were stuck in the system.
class BusyAlarmWorker : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_traced.emplace(m_trace);
        // Both events are manual-reset: once set they stay set, so a signal given before the other
        // side waits is not lost.
        s_busy = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        s_release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        testhooks::SetAlarmWorkerHook(Hold);
        // Shortens the bound on a stop to 200 ms, so that the test soon sees it run out.
        fw::testhooks::SetWorkerStopWait(200);
    }
    void TearDown() override
    {
        ::SetEvent(s_release);
        // The worker has to be gone before the hook is removed and the events are closed, as it
        // may still be waiting on s_release inside Hold.
        ts::WaitUntil([&] { return fw::LiveWorkerCount() == m_live; }, 10000);
        fw::testhooks::SetWorkerStopWait(0);
        testhooks::SetAlarmWorkerHook(nullptr);
        ::CloseHandle(s_busy);
        ::CloseHandle(s_release);
        m_traced.reset();
    }
    static void Hold()
    {
        ::SetEvent(s_busy);
        ::WaitForSingleObject(s_release, 20000);
    }

    // Static because Hold is passed as a plain function and has no fixture object to reach them
    // through.
    static HANDLE s_busy;
    static HANDLE s_release;
    // Must stay ahead of m_trace, whose initializer uses it.
    ts::TempDir m_dir;
    std::wstring m_trace = m_dir / L"trace.log";
    std::optional<ts::TraceToFile> m_traced;
    // Taken before the test starts an alarm, as the base for later counts: one more means that the
    // held worker still lives.
    const int m_live = fw::LiveWorkerCount();
};
HANDLE BusyAlarmWorker::s_busy = nullptr;
HANDLE BusyAlarmWorker::s_release = nullptr;

TEST_F(BusyAlarmWorker, AStopIsBoundedAndTheWorkerEndsAloneWithoutANotice)
{
    MessageWindow window;
    // On the heap, so that the test can destroy the set while the worker is still running.
    auto set = std::make_unique<CWeekDayTimerSet>();
    CWeekDayTimer& timer = set->Timer(5);
    ASSERT_TRUE(timer.Start(window.hwnd, InMs(0), TRUE));
    // The worker must be inside Hold before the stop; one still waiting for its time could end
    // within the bound.
    ASSERT_EQ(::WaitForSingleObject(s_busy, 10000), WAIT_OBJECT_0);
    // The stop gives up after its bound and says so; the alarm is free, and may go, while its worker runs.
    EXPECT_TRUE(timer.Stop());
    EXPECT_EQ(timer.State(), kTimerIdle);
    EXPECT_EQ(fw::LiveWorkerCount(), m_live + 1);
    const std::vector<std::wstring> lines = ts::TraceTexts(m_trace, L"wakeup");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(L"did not end within 200 ms"), std::wstring::npos) << ts::Utf8(lines[0]);
    set.reset();

    // Let go, the worker ends on what it shares with the alarm and tells nobody: the stop came first.
    ::SetEvent(s_release);
    EXPECT_TRUE(ts::WaitUntil([&] { return fw::LiveWorkerCount() == m_live; }, 10000));
    MSG msg;
    // The worker has ended by now, so a notice from it would already be in the queue.
    EXPECT_FALSE(::PeekMessageW(&msg, window.hwnd, TimerFiredMessage(), TimerFiredMessage(), PM_REMOVE));
}
} // namespace

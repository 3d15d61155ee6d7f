/*
 * Works out when each weekday's alarm next rings and waits for it on a worker thread. Reload reads
 * the registry, NextTime turns local day and time into UTC, and Start gives that to a waitable
 * timer and a worker, which posts TimerFiredMessage. The window hands the notice to TakeFired,
 * which accepts it only while a notice is outstanding. Timer, state and notice flag live in a
 * shared block, so a worker that outlasts Stop still has valid memory.
 */
#include "WeekDayTimer.h"

#include "AlarmArithmetic.h"
#include "base/PlatformCalls.h"
#include "base/RegistryUtil.h"
#include "base/ZoneTime.h"
#include "framework/Trace.h"
#include "base/RegistryKeys.h"

#include <oleauto.h>

#include <new>
#include <string>

UINT TimerFiredMessage()
{
    // Workers and the window's thread both come here; a function-local static is initialised once
    // even when they race.
    static const UINT message = ::RegisterWindowMessageW(L"OrvelTimer0505160");
    return message;
}

namespace {
constexpr const wchar_t* kTrace = L"wakeup";
std::atomic<void (*)()> g_workerHook{nullptr};

ULONGLONG Ticks(const FILETIME& time)
{
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return (ULONGLONG(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME FromTicks(ULONGLONG ticks)
{
    return FILETIME{DWORD(ticks), DWORD(ticks >> 32)};
}

bool ToDate(const SYSTEMTIME& time, double& date)
{
    SYSTEMTIME copy = time;
    return ::SystemTimeToVariantTime(&copy, &date) != FALSE;
}

bool FromDate(double date, SYSTEMTIME& time)
{
    return ::VariantTimeToSystemTime(date, &time) != FALSE;
}

// The local time of `utc` in the zone, with its daylight rule.
bool LocalTimeOf(const TIME_ZONE_INFORMATION& zone, const FILETIME& utc, SYSTEMTIME& local)
{
    SYSTEMTIME utcTime;
    int daylight = 0;
    return ::FileTimeToSystemTime(&utc, &utcTime) && UtcToZoneTime(zone, utcTime, 1, local, daylight);
}
} // namespace

CAlarmClock SystemAlarmClock()
{
    CAlarmClock clock;
    clock.nowUtc = [] {
        FILETIME now;
        Platform().GetSystemTimeAsFileTime(&now);
        return now;
    };
    clock.zone = [](TIME_ZONE_INFORMATION& zone) { return ::GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID; };
    clock.autoDaylight = [] {
        DWORD disabled = 0;
        // A missing or unreadable value counts as daylight time being on.
        return !(GetRegDword(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\TimeZoneInformation",
                             L"DisableAutoDaylightTimeSet", disabled) &&
                 disabled != 0);
    };
    return clock;
}

CResumeTimer::CResumeTimer()
{
    ::GetSystemTimeAsFileTime(&m_due);
}

CResumeTimer::~CResumeTimer()
{
    Stop();
}

BOOL CResumeTimer::Start(HWND window, const FILETIME& due, BOOL resume)
{
    // Ends the earlier worker first, so that this object follows one timer at a time; a notice
    // already posted is carried over.
    Stop();
    std::shared_ptr<Shared> shared;
    try {
        shared = std::make_shared<Shared>();
    } catch (const std::bad_alloc&) {
        m_state = kTimerFailed;
        return FALSE;
    }
    shared->timer.reset(::CreateWaitableTimerW(nullptr, FALSE, nullptr));
    if (!shared->timer) {
        m_state = kTimerFailed;
        return FALSE;
    }
    shared->window = window;
    // The address serves only as an identity that TakeFired compares.
    shared->notice = reinterpret_cast<WPARAM>(this);
    m_due = due;
    m_resume = resume;
    LARGE_INTEGER when;
    // A positive value is an absolute UTC time; a negative one would mean a delay from now. The
    // period of 0 below makes it ring once.
    when.QuadPart = LONGLONG(Ticks(due));
    // Where resuming is not supported (Wine) the call still succeeds and the timer still rings.
    if (!Platform().SetWaitableTimer(shared->timer.get(), &when, 0, nullptr, nullptr, resume)) {
        m_state = kTimerFailed;
        return FALSE;
    }
    m_shared = shared;
    // The lambda holds its own shared pointer, which keeps the block alive after m_shared is
    // reset.
    if (!m_worker.Start(L"wake-up alarm", [shared](const StopFlag& cancel) { Wait(*shared, cancel); })) {
        // State reads the shared block while there is one, so it must go for the failure to show.
        m_shared.reset();
        m_state = kTimerFailed;
        return FALSE;
    }
    return TRUE;
}

BOOL CResumeTimer::Stop()
{
    if (!m_shared) {
        return FALSE;
    }
    // The worker wakes at once and posts nothing; the timer handle goes with the last of this object and
    // the worker, so it is never closed under the worker's wait.
    m_worker.RequestStop();
    // Setting the timer to the present moment signals it at once. The stop has to be raised before
    // that, or the woken worker would post an alarm that never rang.
    FILETIME now;
    Platform().GetSystemTimeAsFileTime(&now);
    LARGE_INTEGER when;
    when.QuadPart = LONGLONG(Ticks(now));
    Platform().SetWaitableTimer(m_shared->timer.get(), &when, 0, nullptr, nullptr, FALSE);
    if (m_worker.StopOrAbandon(kStopWaitMs)) {
        // The worker may have posted just before the stop, with the message still queued. Carrying
        // the flag over lets that alarm ring even if a re-arm gets in first.
        m_noticeCarried = m_noticeCarried || m_shared->noticePosted.exchange(false);
    } else {
        fw::Trace(kTrace, L"alarm worker did not end within " + std::to_wstring(fw::StopBound(kStopWaitMs)) +
                              L" ms of its stop; left to end on its own");
    }
    m_shared.reset();
    m_state = kTimerIdle;
    return TRUE;
}

bool CResumeTimer::TakeNotice()
{
    // Reading and clearing are one step, so the same notice is not taken twice.
    const bool posted = m_shared && m_shared->noticePosted.exchange(false);
    const bool taken = m_noticeCarried || posted;
    m_noticeCarried = false;
    return taken;
}

void CResumeTimer::Wait(Shared& shared, const StopFlag& cancel)
{
    // Ends at the due time or when Stop moves the timer to now; only the stop flag tells the two
    // apart.
    if (::WaitForSingleObject(shared.timer.get(), INFINITE) != WAIT_OBJECT_0) {
        shared.state = kTimerFailed;
        return;
    }
    if (auto hook = g_workerHook.load()) {
        hook();
    }
    Notify(shared, cancel);
    // Also reached after a stop, but no longer seen then: Stop drops the block and State answers
    // idle.
    shared.state = kTimerFired;
}

void CResumeTimer::Notify(Shared& shared, const StopFlag& cancel)
{
    if (StopRaised(&cancel) || !shared.window) {
        return;
    }
    // Raised before posting, because the window can handle the message before PostMessageW returns
    // and would otherwise discard it as not ours.
    shared.noticePosted = true;
    if (!::PostMessageW(shared.window, TimerFiredMessage(), shared.notice, 0)) {
        shared.noticePosted = false;
    }
}

CWeekDayTimer::CWeekDayTimer(int day, const CAlarmClock& clock) : m_clock(clock), m_day(NormalizeAlarmDay(day))
{
    Load();
}

BOOL CWeekDayTimer::Load()
{
    // Hour, then minute. The value's name holds no day, so all seven alarms share one time.
    INT32 time[2] = {};
    DWORD size = sizeof(time);
    if (GetRegBinary(HKEY_CURRENT_USER, kWakeupTimerKey, L"WeekDayTimerProperties", time, size) &&
        size == sizeof(time) && time[0] >= 0 && time[0] <= 23 && time[1] >= 0 && time[1] <= 59) {
        m_hour = time[0];
        m_minute = time[1];
        return TRUE;
    }
    m_hour = 7;
    m_minute = 0;
    return FALSE;
}

void CWeekDayTimer::Reload(HWND window)
{
    DWORD enabled = 0;
    DWORD size = sizeof(enabled);
    if (GetRegBinary(HKEY_CURRENT_USER, kWakeupTimerKey, L"WeekDayTimerEnable" + std::to_wstring(m_day), &enabled,
                     size) &&
        enabled == 1) {
        // The result is not needed: without a valid time the alarm is armed for 7:00.
        Load();
        Arm(window);
    } else {
        Stop();
    }
}

BOOL CWeekDayTimer::Arm(HWND window)
{
    double utcDate = 0.0;
    SYSTEMTIME utc;
    FILETIME due;
    // A failure returns before Start, so a timer armed earlier keeps running.
    if (!NextTime(utcDate) || !FromDate(utcDate, utc) || !::SystemTimeToFileTime(&utc, &due)) {
        return FALSE;
    }
    return Start(window, due, TRUE);
}

bool CWeekDayTimer::ToUtc(const TIME_ZONE_INFORMATION& zone, double local, SYSTEMTIME& utc) const
{
    SYSTEMTIME localTime;
    return FromDate(local, localTime) && ::TzSpecificLocalTimeToSystemTime(&zone, &localTime, &utc);
}

// Puts the alarm's time on today's date, moves it by whole days and converts it to UTC. The result
// is then converted back to local time to find the hours that a daylight change repeats or skips.
BOOL CWeekDayTimer::NextTime(double& utcDate)
{
    utcDate = 0.0;
    const FILETIME nowUtc = m_clock.nowUtc();
    TIME_ZONE_INFORMATION zone;
    SYSTEMTIME now;
    if (!m_clock.zone(zone) || !LocalTimeOf(zone, nowUtc, now)) {
        return FALSE;
    }
    // wDayOfWeek counts from 0 for Sunday, hence the 1. On Wednesday (4) an alarm for Monday (2)
    // gives 2 - 4 + 7 = 5 days.
    int days = AlarmDayDistance(m_day, now.wDayOfWeek + 1, m_hour, m_minute, now.wHour, now.wMinute);
    SYSTEMTIME start = now;
    start.wHour = WORD(m_hour);
    start.wMinute = WORD(m_minute);
    start.wSecond = 0;
    start.wMilliseconds = 0;
    double local = 0.0;
    if (!ToDate(start, local)) {
        return FALSE;
    }
    // Automation dates count days, so this crosses month ends and keeps the clock time.
    local += days;
    SYSTEMTIME target;
    SYSTEMTIME utc;
    if (!FromDate(local, target) || !ToUtc(zone, local, utc)) {
        return FALSE;
    }
    if (m_clock.autoDaylight()) {
        FILETIME utcFile;
        SYSTEMTIME back;
        int daylight = 0;
        if (::SystemTimeToFileTime(&utc, &utcFile) && UtcToZoneTime(zone, utc, 1, back, daylight)) {
            // An ordinary or repeated time reads back unchanged; a skipped 2:30 comes back with
            // another hour.
            if (back.wHour == target.wHour && back.wMinute == target.wMinute) {
                // A local time that comes twice when daylight time ends, its first reading gone: the second.
                FILETIME localFile;
                if (Ticks(nowUtc) >= Ticks(utcFile) && ::SystemTimeToFileTime(&target, &localFile)) {
                    // UTC is local time plus the bias, in minutes of 600,000,000 ticks. With a
                    // bias of -60 and no standard bias, the second 2:30 becomes 1:30 UTC. The
                    // negative shift wraps as unsigned, and the addition wraps it back.
                    ULONGLONG shift = ULONGLONG(LONGLONG(zone.Bias + zone.StandardBias) * 600000000LL);
                    FILETIME second = FromTicks(Ticks(localFile) + shift);
                    ::FileTimeToSystemTime(&second, &utc);
                }
            } else {
                // The clock skips this local time when daylight time begins: the same time next week.
                local += 7;
                if (!ToUtc(zone, local, utc)) {
                    return FALSE;
                }
            }
        }
    }
    // Kept in local time because IsWakeupDue compares it with the local present.
    m_nextLocal = local;
    m_nextValid = true;
    return ToDate(utc, utcDate);
}

CWeekDayTimerSet::CWeekDayTimerSet(CAlarmClock clock) : m_clock(std::move(clock))
{
    for (int day = 1; day <= 7; ++day) {
        // Each timer refers to the set's own clock, so m_clock must be built before the timers and
        // outlive them.
        m_timers[day - 1] = std::make_unique<CWeekDayTimer>(day, m_clock);
    }
}

CWeekDayTimerSet::~CWeekDayTimerSet()
{
    for (int day = 7; day >= 1; --day) {
        m_timers[day - 1].reset();
    }
}

void CWeekDayTimerSet::ReArmAll(HWND window)
{
    for (auto& timer : m_timers) {
        timer->Reload(window);
    }
}

void CWeekDayTimerSet::StopAll()
{
    for (auto& timer : m_timers) {
        timer->Stop();
    }
}

BOOL CWeekDayTimerSet::IsWakeupDue(int seconds) const
{
    TIME_ZONE_INFORMATION zone;
    SYSTEMTIME localNow;
    double now = 0.0;
    if (!m_clock.zone(zone) || !LocalTimeOf(zone, m_clock.nowUtc(), localNow) || !ToDate(localNow, now)) {
        return FALSE;
    }
    for (const auto& timer : m_timers) {
        // Idle and failed alarms may hold an old NextLocal. A fired one still counts, as the
        // window may not have handled it yet.
        if (timer->State() == kTimerIdle || timer->State() == kTimerFailed) {
            continue;
        }
        // Two minutes ahead gives 120, inside a limit of 180. The rounding keeps an exact 180 from
        // turning into 179 through floating-point error and passing the strict test.
        if (IsWithinSeconds(SpanToWholeSeconds(timer->NextLocal() - now), seconds)) {
            return TRUE;
        }
    }
    return FALSE;
}

CWeekDayTimer* CWeekDayTimerSet::TakeFired(WPARAM wParam)
{
    for (auto& timer : m_timers) {
        // Start stored the address of the CResumeTimer part, so the same conversion is made before
        // comparing.
        if (reinterpret_cast<WPARAM>(static_cast<CResumeTimer*>(timer.get())) == wParam) {
            return timer->TakeNotice() ? timer.get() : nullptr;
        }
    }
    return nullptr;
}

namespace testhooks {
void SetAlarmWorkerHook(void (*hook)())
{
    // Atomic because workers load it on their own threads; the hook runs there too, also when a
    // stop ended the wait.
    g_workerHook.store(hook);
}
} // namespace testhooks

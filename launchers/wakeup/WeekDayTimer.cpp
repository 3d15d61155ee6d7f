#include "WeekDayTimer.h"

#include "AlarmArithmetic.h"
#include "base/RegistryUtil.h"
#include "base/ZoneTime.h"
#include "framework/Thread.h"
#include "base/RegistryKeys.h"

#include <oleauto.h>

#include <string>

UINT TimerFiredMessage()
{
    static const UINT message = ::RegisterWindowMessageW(L"OrvelTimer0505160");
    return message;
}

namespace {
ULONGLONG Ticks(const FILETIME& time)
{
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
        ::GetSystemTimeAsFileTime(&now);
        return now;
    };
    clock.zone = [](TIME_ZONE_INFORMATION& zone) { return ::GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID; };
    clock.autoDaylight = [] {
        DWORD disabled = 0;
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
    Stop();
    m_timer.reset(::CreateWaitableTimerW(nullptr, FALSE, nullptr));
    if (!m_timer) {
        m_state = kTimerFailed;
        return FALSE;
    }
    m_window = window;
    m_due = due;
    m_resume = resume;
    m_cancel = false;
    LARGE_INTEGER when;
    when.QuadPart = LONGLONG(Ticks(due));
    // Where resuming is not supported (Wine) the call still succeeds and the timer still rings.
    if (!::SetWaitableTimer(m_timer.get(), &when, 0, nullptr, nullptr, resume)) {
        m_state = kTimerFailed;
        m_timer.reset();
        return FALSE;
    }
    m_worker = fw::StartThread(L"wake-up alarm", WorkerProc, this, fw::ThreadStart::Suspended);
    if (!m_worker) {
        m_state = kTimerFailed;
        m_timer.reset();
        return FALSE;
    }
    m_state = kTimerArmed;
    ::ResumeThread(m_worker.get());
    return TRUE;
}

BOOL CResumeTimer::Stop()
{
    if (!m_worker) {
        return FALSE;
    }
    DWORD code = 0;
    if (::GetExitCodeThread(m_worker.get(), &code) && code == STILL_ACTIVE) {
        // The worker wakes at once and posts nothing; the handles are released only after it has ended.
        m_cancel = true;
        FILETIME now;
        ::GetSystemTimeAsFileTime(&now);
        LARGE_INTEGER when;
        when.QuadPart = LONGLONG(Ticks(now));
        ::SetWaitableTimer(m_timer.get(), &when, 0, nullptr, nullptr, FALSE);
        ::WaitForSingleObject(m_worker.get(), INFINITE);
    }
    m_worker.reset();
    m_timer.reset();
    m_state = kTimerIdle;
    return TRUE;
}

DWORD WINAPI CResumeTimer::WorkerProc(void* param)
{
    return static_cast<CResumeTimer*>(param)->Wait();
}

DWORD CResumeTimer::Wait()
{
    if (::WaitForSingleObject(m_timer.get(), INFINITE) != WAIT_OBJECT_0) {
        m_state = kTimerFailed;
        return DWORD(-1);
    }
    Notify();
    m_state = kTimerFired;
    return 0;
}

void CResumeTimer::Notify()
{
    if (m_cancel || !m_window) {
        return;
    }
    m_noticePosted = true;
    if (!::PostMessageW(m_window, TimerFiredMessage(), reinterpret_cast<WPARAM>(this), 0)) {
        m_noticePosted = false;
    }
}

CWeekDayTimer::CWeekDayTimer(int day, const CAlarmClock& clock) : m_clock(clock), m_day(NormalizeAlarmDay(day))
{
    Load();
}

BOOL CWeekDayTimer::Load()
{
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

BOOL CWeekDayTimer::NextTime(double& utcDate)
{
    utcDate = 0.0;
    const FILETIME nowUtc = m_clock.nowUtc();
    TIME_ZONE_INFORMATION zone;
    SYSTEMTIME now;
    if (!m_clock.zone(zone) || !LocalTimeOf(zone, nowUtc, now)) {
        return FALSE;
    }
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
            if (back.wHour == target.wHour && back.wMinute == target.wMinute) {
                // A local time that comes twice when daylight time ends, its first reading gone: the second.
                FILETIME localFile;
                if (Ticks(nowUtc) >= Ticks(utcFile) && ::SystemTimeToFileTime(&target, &localFile)) {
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
    m_nextLocal = local;
    m_nextValid = true;
    return ToDate(utc, utcDate);
}

CWeekDayTimerSet::CWeekDayTimerSet(CAlarmClock clock) : m_clock(std::move(clock))
{
    for (int day = 1; day <= 7; ++day) {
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
        if (timer->State() == kTimerIdle || timer->State() == kTimerFailed) {
            continue;
        }
        if (IsWithinSeconds(SpanToWholeSeconds(timer->NextLocal() - now), seconds)) {
            return TRUE;
        }
    }
    return FALSE;
}

CWeekDayTimer* CWeekDayTimerSet::TakeFired(WPARAM wParam)
{
    for (auto& timer : m_timers) {
        if (reinterpret_cast<WPARAM>(static_cast<CResumeTimer*>(timer.get())) == wParam) {
            return timer->TakeNotice() ? timer.get() : nullptr;
        }
    }
    return nullptr;
}

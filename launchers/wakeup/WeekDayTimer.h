#pragma once
// The seven wake-up alarms, one per day of the week: each arms a waitable timer that resumes the computer at
// the next local date and time it rings, and a worker thread that tells the window when it fired.
#include "base/RegistryKeys.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>

#include "framework/Handles.h"
#include "framework/Worker.h"

// HKCU key of the schedule that the settings program writes.
inline constexpr const wchar_t* kWakeupTimerKey = regkey::kOrvelTimer;
// The registered "OrvelTimer0505160": wParam is the alarm that fired.
UINT TimerFiredMessage();

// What the alarms compute with: the system's clock and zone, or a test's.
struct CAlarmClock {
    std::function<FILETIME()> nowUtc;
    std::function<bool(TIME_ZONE_INFORMATION& zone)> zone;
    // False when the machine does not move its clock for daylight time.
    std::function<bool()> autoDaylight;
};
CAlarmClock SystemAlarmClock();

enum ResumeTimerState : int {
    kTimerIdle = 0,
    kTimerArmed = 2,
    kTimerFired = 3,
    kTimerFailed = 4,
};

class CResumeTimer {
public:
    // How long a stop waits for the worker to end. The worker only waits and posts, so one that outlives
    // this is stuck in the system: it is left to end alone, on what it shares with this object.
    static constexpr DWORD kStopWaitMs = 5000;

    CResumeTimer();
    virtual ~CResumeTimer();
    CResumeTimer(const CResumeTimer&) = delete;
    CResumeTimer& operator=(const CResumeTimer&) = delete;

    // Arms a one-shot absolute timer (resuming the computer when `resume`) and its worker; FALSE and the
    // failed state when the timer or the thread cannot be made.
    BOOL Start(HWND window, const FILETIME& due, BOOL resume);
    // Wakes a waiting worker without a notice and waits for it to end (bounded); FALSE when none existed.
    BOOL Stop();
    int State() const { return m_shared ? m_shared->state.load() : m_state; }
    // True once for each notice the worker posted: the window takes only a notice that is ours and new.
    bool TakeNotice();

private:
    // What the worker touches: it outlives this object when a stop leaves the worker behind.
    struct Shared {
        fw::UniqueHandle timer;
        HWND window = nullptr;
        // The alarm's identity in its notice.
        WPARAM notice = 0;
        std::atomic<int> state{kTimerArmed};
        std::atomic<bool> noticePosted{false};
    };
    // The worker's body: waits for the timer, then tells the window unless the stop came first.
    static void Wait(Shared& shared, const StopFlag& cancel);
    static void Notify(Shared& shared, const StopFlag& cancel);

    FILETIME m_due{};
    BOOL m_resume = TRUE;
    // The state while no worker exists (idle or failed).
    int m_state = kTimerIdle;
    // A notice that a stopped worker posted and the window has not taken yet.
    bool m_noticeCarried = false;
    std::shared_ptr<Shared> m_shared;
    fw::CWorker m_worker;
};

class CWeekDayTimer : public CResumeTimer {
public:
    // `day` 1 (Sunday) .. 7 (Saturday), anything else gives 1; reads the alarm time.
    CWeekDayTimer(int day, const CAlarmClock& clock);

    // The alarm time from the registry; 7:00 (and FALSE) when it is missing or out of range.
    BOOL Load();
    // Arms the alarm when its day is enabled, else stops it.
    void Reload(HWND window);
    BOOL Arm(HWND window);
    // The next alarm: keeps its local date and time and gives it in UTC (automation date values).
    BOOL NextTime(double& utcDate);

    int Day() const { return m_day; }
    int Hour() const { return m_hour; }
    int Minute() const { return m_minute; }
    // The local date and time of the alarm last computed.
    double NextLocal() const { return m_nextLocal; }

private:
    bool ToUtc(const TIME_ZONE_INFORMATION& zone, double local, SYSTEMTIME& utc) const;

    const CAlarmClock& m_clock;
    int m_hour = 7;
    int m_minute = 0;
    int m_day = 1;
    double m_nextLocal = 0.0;
    bool m_nextValid = true;
};

class CWeekDayTimerSet {
public:
    explicit CWeekDayTimerSet(CAlarmClock clock = SystemAlarmClock());
    ~CWeekDayTimerSet();
    CWeekDayTimerSet(const CWeekDayTimerSet&) = delete;
    CWeekDayTimerSet& operator=(const CWeekDayTimerSet&) = delete;

    void ReArmAll(HWND window);
    void StopAll();
    // Whether an armed (or just fired) alarm lies strictly within `seconds` of now, either side.
    BOOL IsWakeupDue(int seconds) const;
    // The alarm behind a notice's wParam when it is one of these and has a notice outstanding; else null.
    CWeekDayTimer* TakeFired(WPARAM wParam);
    CWeekDayTimer& Timer(int day) { return *m_timers[day - 1]; }

private:
    CAlarmClock m_clock;
    std::unique_ptr<CWeekDayTimer> m_timers[7];
};

namespace testhooks {
// Called by each alarm worker once its wait has ended, before it tells the window (null: nothing).
void SetAlarmWorkerHook(void (*hook)());
} // namespace testhooks

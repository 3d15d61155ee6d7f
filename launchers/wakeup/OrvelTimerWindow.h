#pragma once
// The wake-up program's hidden window: it keeps the alarms armed, starts the board with music when one
// rings, and refuses standby shortly before an alarm.
#include "WeekDayTimer.h"

#include "base/OneNoticeBox.h"
#include "framework/Wnd.h"

class COrvelTimerWindow : public fw::CWnd {
public:
    explicit COrvelTimerWindow(CAlarmClock clock = SystemAlarmClock());
    ~COrvelTimerWindow() override;

    BOOL Create();
    CWeekDayTimerSet& Timers() { return m_timers; }

protected:
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnDestroyed() override;

private:
    // Re-arms every alarm while the Startup shortcut exists; without it the program ends.
    void ArmWithShortcutCheck();
    // Re-arms every alarm soon (with the shortcut check when any request asked for it); requests that
    // arrive while one is pending share it, so a flood of them costs one re-arm.
    void RequestRearm(bool shortcutCheck);
    void RunPendingRearm();
    void OnAlarm(CWeekDayTimer& timer);
    LRESULT OnPowerBroadcast(WPARAM event);

    CWeekDayTimerSet m_timers;
    bool m_armed = false;
    bool m_awake = false;
    bool m_sessionNotices = false;
    bool m_rearmPending = false;
    bool m_rearmCheck = false;
    // Why standby was refused: any process can post the request, and one box at a time is shown.
    COneNoticeBox m_standbyNotice;
};

// The Startup folder's "PeldayWakeup.lnk" (the folder is created when missing).
std::wstring WakeupShortcutPath();

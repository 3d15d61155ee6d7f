/*
 * Turns window messages into alarm actions. Creation and console connect arm the timers, a
 * broadcast request or a clock change re-arms them, and a timer notice reloads its alarm and
 * starts the board. Re-arm requests gather in two flags behind one posted message, which
 * RunPendingRearm clears and carries out. Power and session messages keep m_awake and m_armed
 * current; these later decide whether an alarm sends a key press and whether a clock change
 * matters.
 */
#include "OrvelTimerWindow.h"

#include "base/CommonMessage.h"
#include "base/FileUtil.h"
#include "base/NamedObjects.h"
#include "base/PlatformCalls.h"
#include "base/ProcessUtil.h"
#include "base/SystemUtil.h"
#include "framework/WinApp.h"
#include "base/InstalledPath.h"

#include <shellapi.h>
#include <shlobj.h>

namespace {
const UINT kStandbyRefusedNotice = WM_USER + 1;
const UINT kStandbyRefusedString = 190;
// Posted to itself: the re-arm that the requests since the last one ran asked for.
const UINT kRearmDue = WM_APP + 1;

void StartBoardWithMusic()
{
    std::wstring app;
    if (!GetInstalledBoardPath(app)) {
        return;
    }
    StartDetached(app, std::wstring(L"-") + L"WITHMUSIC");
}

bool BoardRuns()
{
    // The event's existence is the whole answer. The handle is closed at once, because holding it
    // would keep the event alive after the board has ended.
    HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, kBoardInstanceEvent);
    if (!event) {
        return false;
    }
    ::CloseHandle(event);
    return true;
}
} // namespace

std::wstring WakeupShortcutPath()
{
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_STARTUP | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder))) {
        return std::wstring();
    }
    return std::wstring(folder) + L"\\" + L"PeldayWakeup.lnk";
}

COrvelTimerWindow::COrvelTimerWindow(CAlarmClock clock) : m_timers(std::move(clock)) {}

COrvelTimerWindow::~COrvelTimerWindow()
{
    m_timers.StopAll();
}

BOOL COrvelTimerWindow::Create()
{
    std::wstring windowClass = RegisterModuleWndClass(reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    // Without WS_VISIBLE and with no size it stays unseen, yet as a top-level window it still gets
    // broadcasts, which a message-only window would not.
    return CreateEx(WS_EX_APPWINDOW, windowClass.c_str(), L"", 0, 0, 0, 0, 0, nullptr);
}

void COrvelTimerWindow::OnDestroyed()
{
    ::PostQuitMessage(0);
}

void COrvelTimerWindow::ArmWithShortcutCheck()
{
    std::wstring shortcut = WakeupShortcutPath();
    // An empty path, from a failed folder lookup, counts as a missing shortcut.
    if (!shortcut.empty() && FileExists(shortcut)) {
        m_timers.ReArmAll(m_hWnd);
    } else {
        // Posted, not sent, because this also runs inside WM_CREATE, before creation has finished.
        PostMessage(WM_CLOSE);
    }
}

void COrvelTimerWindow::RequestRearm(bool shortcutCheck)
{
    // Any process can post the requests: one re-arm pending serves every request made before it runs.
    m_rearmCheck = m_rearmCheck || shortcutCheck;
    if (m_rearmPending) {
        return;
    }
    m_rearmPending = true;
    if (!PostMessage(kRearmDue)) {
        RunPendingRearm(); // the queue is full: at once
    }
}

void COrvelTimerWindow::RunPendingRearm()
{
    // A disconnect may have run the request early; its posted message then arrives here and must
    // not arm anything.
    if (!m_rearmPending) {
        return;
    }
    const bool check = m_rearmCheck;
    // Cleared before the work, so that a request made during the re-arm posts a message of its
    // own.
    m_rearmPending = false;
    m_rearmCheck = false;
    if (check) {
        ArmWithShortcutCheck();
    } else {
        m_timers.ReArmAll(m_hWnd);
    }
}

void COrvelTimerWindow::OnAlarm(CWeekDayTimer& timer)
{
    timer.Reload(m_hWnd); // the same day next week
    StartBoardWithMusic();
    // ES_CONTINUOUS makes the display request last until the previous state is put back at the
    // end, so it covers the wait for the key message.
    EXECUTION_STATE previous = Platform().SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
    if (m_awake) {
        // A key press wakes the display; a hung desktop must not hold the alarm (bounded).
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutW(::GetDesktopWindow(), WM_KEYDOWN, VK_SHIFT, 0, SMTO_ABORTIFHUNG, 1000, &ignored);
    }
    Platform().SetThreadExecutionState(previous);
}

LRESULT COrvelTimerWindow::OnPowerBroadcast(WPARAM event)
{
    switch (event) {
    case PBT_APMQUERYSUSPEND:
        // The limit is strict: an alarm 179 seconds away refuses standby, one 180 seconds away
        // does not.
        if (!m_timers.IsWakeupDue(180)) {
            return TRUE;
        }
        if (!BoardRuns()) {
            // Posted so that the query is answered before the box is shown; with the board
            // running, standby is refused without a box.
            PostMessage(kStandbyRefusedNotice, 0, 0);
            ForceForegroundWindow(m_hWnd);
        }
        return BROADCAST_QUERY_DENY;
    case PBT_APMSUSPEND:
        // Until a PBT_APMRESUMESUSPEND arrives, OnAlarm sends no key press.
        m_awake = false;
        return TRUE;
    case PBT_APMRESUMESUSPEND:
        m_awake = true;
        return TRUE;
    default:
        // A resume without the user (the alarm's own) leaves the display asleep as far as we know.
        return TRUE;
    }
}

BOOL COrvelTimerWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == kStandbyRefusedNotice) {
        if (wParam == 0) {
            m_standbyNotice.Show(kStandbyRefusedString, MB_ICONEXCLAMATION);
        }
        *result = 0;
        return TRUE;
    }
    if (msg == kRearmDue) {
        RunPendingRearm();
        *result = 0;
        return TRUE;
    }
    if (msg == g_commonMessage) {
        if (wParam == WP_WAKEUP_REARM) {
            // A second start of the program broadcasts this before it ends, so the running copy
            // reads the schedule again.
            RequestRearm(true);
        } else if (wParam == WP_WAKEUP_CLOSE) {
            PostMessage(WM_CLOSE);
        }
        *result = 0;
        return TRUE;
    }
    if (msg == TimerFiredMessage()) {
        // Only a notice that one of our own alarms posted, once.
        if (CWeekDayTimer* timer = m_timers.TakeFired(wParam)) {
            OnAlarm(*timer);
        }
        *result = 1;
        return TRUE;
    }
    switch (msg) {
    case WM_CREATE:
        *result = ::DefWindowProcW(m_hWnd, msg, wParam, lParam);
        if (*result == -1) {
            return TRUE;
        }
        // Remembered so that WM_DESTROY unregisters only what was registered.
        m_sessionNotices = Platform().WTSRegisterSessionNotification(m_hWnd, NOTIFY_FOR_THIS_SESSION) != FALSE;
        ArmWithShortcutCheck();
        // Set even when the shortcut was missing and a close is on its way: it tells that the
        // session has the console, not that an alarm runs.
        m_armed = true;
        m_awake = true;
        return TRUE;
    case WM_POWERBROADCAST:
        *result = OnPowerBroadcast(wParam);
        return TRUE;
    case WM_WTSSESSION_CHANGE:
        if (wParam == WTS_CONSOLE_CONNECT) {
            ArmWithShortcutCheck();
            m_armed = true;
        } else if (wParam == WTS_CONSOLE_DISCONNECT) {
            // Left in the queue, the request would arm the alarms again after the StopAll below.
            RunPendingRearm(); // asked for before the disconnect: it comes first, as it was asked
            m_timers.StopAll();
            m_armed = false;
        }
        *result = 0;
        return TRUE;
    case WM_TIMECHANGE:
        *result = ::DefWindowProcW(m_hWnd, msg, wParam, lParam);
        // Due times are fixed UTC moments worked out from local time, so a new clock or zone makes
        // them stale. After a disconnect there is nothing to correct, and the next connect
        // computes them afresh.
        if (m_armed) {
            RequestRearm(false);
        }
        return TRUE;
    case WM_DESTROY:
        // Done while the window handle is still valid, which unregistering below needs too.
        m_timers.StopAll();
        if (m_sessionNotices) {
            Platform().WTSUnRegisterSessionNotification(m_hWnd);
            m_sessionNotices = false;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

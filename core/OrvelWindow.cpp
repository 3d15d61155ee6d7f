/*
 * Runs a full-screen window around a hosted Flash control: OnInitDialog starts it, then an idle
 * timer and system messages drive it until WM_DESTROY. OnMessage is the hub that sorts window,
 * session and display messages to their handlers; several of these only post g_commonMessage back
 * to the window, and OnCommonMessage then does the work. The handlers share the cursor, lock and
 * console states and the screen size taken at start, so a cursor hidden by a timer tick comes back
 * on a lock, a deactivation or in the destructor. IsScreenSaverSession decides whether a tick
 * manages the system screen saver or may end the board with a sleep.
 */
#include "core/OrvelWindow.h"

#include "core/AppStartup.h"
#include "core/BrowserLauncher.h"
#include "base/CommonMessage.h"
#include "base/ConsoleState.h"
#include "base/DataFolders.h"
#include "base/FileUtil.h"
#include "base/NamedObjects.h"
#include "base/HelpSystem.h"
#include "base/PlatformCalls.h"
#include "base/PrivateMessages.h"
#include "base/ProcessUtil.h"
#include "base/SystemUtil.h"
#include "base/TextCompare.h"
#include "framework/Trace.h"
#include "framework/WinApp.h"
#include "base/Connection.h"

#include <shellapi.h>

namespace {

// The secure desktop Windows runs password-protected screen savers on.
const wchar_t kScreenSaverDesktop[] = L"screen-saver";
const wchar_t kSystemScreenSaverDesktop[] = L"Screen-saver";

// Windows assigns the number at run time, and programs registering the same string get the same
// one. It is no compile-time constant, so OnMessage tests it with an if before the switch.
const UINT g_queryCancelAutoPlay = ::RegisterWindowMessageW(L"QueryCancelAutoPlay");

// The system screen saver was switched off because music plays (process-wide, user-interface thread).
bool g_screenSaverSuppressed = false;

bool VwMarkerExists()
{
    std::wstring path;
    GetProgramFolderPath(L"VW", path);
    return !path.empty() && FileExists(path);
}

// The change is announced to other windows, but without SPIF_UPDATEINIFILE it is not asked to be
// written to the user's profile.
void SetSystemScreenSaverActive(BOOL active)
{
    Platform().SystemParametersInfoCall(SPI_SETSCREENSAVEACTIVE, active, nullptr, SPIF_SENDWININICHANGE);
}

std::wstring ThreadDesktopName()
{
    HDESK desktop = ::GetThreadDesktop(::GetCurrentThreadId());
    // The first call passes no buffer and is expected to fail; it only reports the size in bytes.
    // A size still 0 means the name cannot be read, and the caller gets an empty string.
    DWORD needed = 0;
    ::GetUserObjectInformationW(desktop, UOI_NAME, nullptr, 0, &needed);
    if (needed == 0) {
        return std::wstring();
    }
    // Bytes become characters, with one to spare: "Default" needs 16 bytes with its terminator, so
    // 16 / 2 + 1 = 9 characters are reserved, and the resize below cuts them back to 7.
    std::wstring name(needed / sizeof(wchar_t) + 1, L'\0');
    if (!::GetUserObjectInformationW(desktop, UOI_NAME, &name[0], DWORD(name.size() * sizeof(wchar_t)), &needed)) {
        return std::wstring();
    }
    name.resize(wcslen(name.c_str()));
    return name;
}

// Both messages are posted, not sent, so a window that has stopped responding cannot hold up the
// board's start. Returning TRUE also for hidden windows keeps the enumeration going to the last
// one.
BOOL CALLBACK CloseScreenSaverWindow(HWND hwnd, LPARAM)
{
    if (::IsWindowVisible(hwnd)) {
        ::PostMessageW(hwnd, WM_KEYDOWN, VK_SHIFT, 0);
        ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
    }
    return TRUE;
}

void PostShiftToForeground(HWND self)
{
    HWND foreground = ::GetForegroundWindow();
    // A foreground window of the board's own thread is left out; the Shift key would land in the
    // board's own message queue.
    if (foreground == self || ::GetWindowThreadProcessId(foreground, nullptr) == ::GetCurrentThreadId()) {
        return;
    }
    ::PostMessageW(foreground, WM_KEYDOWN, VK_SHIFT, 0);
    ::PostMessageW(::GetDesktopWindow(), WM_KEYDOWN, VK_SHIFT, 0);
}

} // namespace

// The handle is only a probe and is closed on return, so each call gives the state of that moment.
// An event that cannot be opened, for whatever reason, counts as no session.
bool IsScreenSaverSession()
{
    fw::UniqueHandle event(::OpenEventW(SYNCHRONIZE, FALSE, kScreenSaverEvent));
    return static_cast<bool>(event);
}

COrvelWindow::COrvelWindow(fw::CWnd* parent) : CDialog(kTemplateId, parent)
{
    // The platform table is settled before anything asks the power policies.
    Platform();
}

COrvelWindow::~COrvelWindow()
{
    // Whatever it was before: a board that ends never leaves the screen saver off.
    SetSystemScreenSaverActive(TRUE);
    g_screenSaverSuppressed = false;
    // The show count that ShowCursor changes does not belong to this window and outlives it, so a
    // hidden cursor has to be given back here.
    if (m_cursorVisible == 0) {
        ShowMouseCursor(false);
    }
}

BOOL COrvelWindow::OnInitDialog()
{
    CDialog::OnInitDialog();

    m_onScreenSaverDesktop = EqualsNoCase(ThreadDesktopName(), kScreenSaverDesktop) ? 1 : 0;
    CloseSystemScreenSaver();

    if (fw::CWinApp* app = fw::AfxGetApp()) {
        ::SetWindowTextW(m_hWnd, app->m_appName.c_str());
    }
    m_cursorVisible = 1;

    // 0xFFFFFFFF means that no session is attached to the console. With own session 2 and console
    // session 1 the board also counts as disconnected, and timer ticks and display changes are
    // ignored until WTS_CONSOLE_CONNECT arrives.
    DWORD console = Platform().WTSGetActiveConsoleSessionId();
    SetConsoleDisconnected(console == 0xFFFFFFFF || console != m_statusListener.OwnSession());

    // This size is the baseline for ScreenSizeChanged, so it must be read before the window and
    // the Flash item are sized from it.
    m_screenWidth = Platform().GetSystemMetrics(SM_CXSCREEN);
    m_screenHeight = Platform().GetSystemMetrics(SM_CYSCREEN);
    ::SetFocus(m_hWnd);
    // A maximised pop-up may keep its template's size (no window manager, or one that ignores it): the board
    // takes the whole screen itself, and the player's item below with it.
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, m_screenWidth, m_screenHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(m_hWnd, SW_SHOWMAXIMIZED);

    // The status service is connected once its server runs (kStatusServerReady): the movie starts meanwhile.
    if (!fw::TraceIfFalse(m_statusListener.BeginConnect(m_hWnd, appmsg::kStatusServerReady), L"window",
                          L"starting the status service's connection")) {
        // If the background connection cannot be started, it is made here on the spot, so the
        // steps after connecting run on either path.
        OnStatusListenerConnected(m_statusListener.Connect(m_hWnd));
    }

    if (HWND item = GetDlgItem(kFlashItem)) {
        ::MoveWindow(item, 0, 0, m_screenWidth, m_screenHeight, TRUE);
        // The hosting item wraps the control's own window, which is the one that gets the mouse and keys.
        if (SUCCEEDED(m_flash.Attach(m_hWnd, kFlashItem)) && m_flash.ControlWindow()) {
            m_flashWindow = m_flash.ControlWindow();
        } else {
            // Without a control window the hosting item itself is subclassed, so the filter is in
            // place in both cases.
            m_flashWindow = item;
        }
        m_flashFilter.SubclassWindow(m_flashWindow);
    }

    // Without the string there is no menu entry. The entry's id is 16 because Windows uses the low
    // four bits of a WM_SYSCOMMAND id itself: 16 & 0xFFF0 is still 16, while an id such as 17
    // would not survive that mask.
    std::wstring about = fw::LoadResString(101);
    if (!about.empty()) {
        if (HMENU menu = ::GetSystemMenu(m_hWnd, FALSE)) {
            ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            ::AppendMenuW(menu, MF_STRING, kSystemMenuAbout, about.c_str());
        }
    }

    m_icon = ::LoadIconW(fw::AfxGetResourceHandle(), MAKEINTRESOURCEW(128));
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));

    m_idleTimer.Set(m_hWnd, kIdleTimerId, kIdleTimerInterval);
    m_idleTimer.Start();

    if (m_appList.IsLoaded()) {
        m_appList.RegisterAppList(m_hWnd);
    }
    CHelpSystem::Instance().SetFile(GetHelpFilePath());

    // The framework hands a dialog its messages from WM_INITDIALOG on, so the registration that follows
    // the window's creation is made here.
    m_sessionNotifications = Platform().WTSRegisterSessionNotification(m_hWnd, NOTIFY_FOR_THIS_SESSION) != FALSE;
    return TRUE;
}

// A failed connection is only traced; the marker is still checked and the status still read. A
// request sent here also sets m_startMinimised, which the next WP_RESTORE uses up.
void COrvelWindow::OnStatusListenerConnected(HRESULT hr)
{
    fw::TraceIfFailed(hr, L"window", L"connecting to the status service");
    if (VwMarkerExists()) {
        m_statusListener.ReadInitialStatus();
        if (m_statusListener.WantsStatusRequest()) {
            m_statusListener.SendStatusRequest();
            m_startMinimised = 1;
        }
    }
}

BOOL COrvelWindow::CFlashFilter::OnMessage(UINT msg, WPARAM wParam, LPARAM, LRESULT* result)
{
    switch (msg) {
    case WM_HELP:
    case WM_CONTEXTMENU:
    case WM_INITMENU:
    case WM_RBUTTONDOWN:
        *result = 0;
        return TRUE;
    case WM_KEYDOWN:
        *result = 0;
        // Only the menu key is swallowed. Other keys, F1 among them, go on to the control, while
        // the WM_HELP that F1 causes is stopped above.
        return wParam == VK_APPS;
    default:
        return FALSE;
    }
}

void COrvelWindow::ShowMouseCursor(bool hide)
{
    if (hide) {
        // The flag makes a repeated hide do nothing. Without it a second call would overwrite
        // m_savedCursor with the parking place and push the show count further down.
        if (m_cursorVisible) {
            ::GetCursorPos(&m_savedCursor);
            // ShowCursor changes a count and the cursor disappears only below 0, so one call may
            // not be enough: from 2 the calls return 1, 0 and -1, and the loop ends there.
            while (::ShowCursor(FALSE) >= 0) {
            }
            m_cursorVisible = 0;
            PlaceCursor(10, 10);
        }
    } else if (!m_cursorVisible) {
        // The old position is restored only in a screen-saver session; otherwise the cursor
        // appears wherever it is now.
        if (IsScreenSaverSession()) {
            PlaceCursor(m_savedCursor.x, m_savedCursor.y);
        }
        // Counts up until the cursor is visible again: from -1 a single call returns 0 and ends
        // the loop.
        while (::ShowCursor(TRUE) < 0) {
        }
        m_cursorVisible = 1;
    }
}

void COrvelWindow::PlaceCursor(int x, int y)
{
    ::SetCursorPos(x, y);
    // Where the cursor is now, as the move's report will say, also when the screen's edge stopped it.
    ::GetCursorPos(&m_placedCursor);
    ++m_cursorPlacements;
}

void COrvelWindow::BringToFront()
{
    ForceForegroundWindow(m_hWnd);
    ::SetForegroundWindow(::GetLastActivePopup(m_hWnd));
}

// Both conditions are needed: a screen saver without a password runs on the ordinary desktop,
// where a browser or the settings program can be seen.
bool COrvelWindow::IsOnLockedScreenSaverDesktop() const
{
    return m_onScreenSaverDesktop && IsScreenSaverSession();
}

// Posting lets the caller return first; the notice box or the closing that follows runs later from
// the message loop. Returns false while there is no window.
bool COrvelWindow::PostCommonMessage(WPARAM code, LPARAM lParam) const
{
    return m_hWnd != nullptr && ::PostMessageW(m_hWnd, g_commonMessage, code, lParam) != FALSE;
}

void COrvelWindow::ShowNotice(UINT stringId)
{
    m_notice.Show(stringId, MB_ICONEXCLAMATION);
}

void COrvelWindow::OpenURL(const std::wstring& url)
{
    if (IsOnLockedScreenSaverDesktop()) {
        PostCommonMessage(WP_SCREENSAVER_LOCKED);
        return;
    }
    if (!IsInternetConnected()) {
        PostCommonMessage(WP_OFFLINE);
        return;
    }
    LaunchBrowser(url);
}

void COrvelWindow::OpenSetting()
{
    if (IsOnLockedScreenSaverDesktop()) {
        PostCommonMessage(WP_SCREENSAVER_LOCKED);
        return;
    }
    std::wstring path;
    if (!GetSettingProgramPath(path)) {
        return; // the shell's own error box for a missing program would hold the movie's next command
    }
    StartDetached(path);
}

bool COrvelWindow::ShowHelp()
{
    return CHelpSystem::Instance().ShowHelpTopic(m_hWnd, kHelpTopic);
}

// One tick works in a fixed order: hide the idle cursor, match the system screen saver to the
// music, clear the suspend guard, then decide about sleep. Nothing is done while the console is
// disconnected or when the last input time cannot be read.
void COrvelWindow::OnTimerTick(UINT_PTR id)
{
    if (id != kIdleTimerId || IsConsoleDisconnected()) {
        return;
    }
    LASTINPUTINFO input = {sizeof(input)};
    if (!Platform().GetLastInputInfo(&input)) {
        return;
    }
    // The unsigned subtraction stays right when the tick count wraps: a last input at 0xFFFFFE0C
    // and a count of 500 now give 1000 milliseconds, so 1 second.
    const int idle = static_cast<int>((::GetTickCount() - input.dwTime) / 1000);

    // The last active popup is the window itself only when no box is open over it; with a box open
    // the user still needs the cursor.
    if (::GetLastActivePopup(m_hWnd) == m_hWnd && m_cursorVisible && idle >= kCursorHideSeconds) {
        ShowMouseCursor(true);
    }

    const bool screenSaverSession = IsScreenSaverSession();
    if (!screenSaverSession && !m_sessionLocked) {
        if (IsMusicPlaying()) {
            SetSystemScreenSaverActive(FALSE);
            g_screenSaverSuppressed = true;
        } else if (g_screenSaverSuppressed) {
            // Switched on again only after the board's own switch-off, so a tick without music
            // leaves a setting made by the user alone.
            SetSystemScreenSaverActive(TRUE);
            g_screenSaverSuppressed = false;
        }
    }

    // While m_idleSecondsAtSuspend is not 0, the sleep below is held off. An idle time below it
    // proves new input: with 900 stored, 905 changes nothing, but 3 after a key press clears it.
    if (idle < m_idleSecondsAtSuspend) {
        m_idleSecondsAtSuspend = 0;
    }

    POWER_ACTION action = PowerActionNone;
    const int timeout = GetIdlePowerPolicy(action);
    if (!screenSaverSession || timeout < 1 || IsMusicPlaying()) {
        return;
    }
    EXECUTION_STATE state = 0;
    Platform().CallNtPowerInformation(SystemExecutionState, nullptr, 0, &state, sizeof(state));
    // Sleep waits a minute beyond the policy: with a timeout of 600, an idle time of 660 still
    // returns and 661 goes on. ES_SYSTEM_REQUIRED means that some program has asked for the
    // machine to stay awake.
    if (m_idleSecondsAtSuspend != 0 || idle <= timeout + 60 || (state & ES_SYSTEM_REQUIRED) != 0) {
        return;
    }
    // Set before the power call, because that call returns only when the machine has woken up
    // again or the request has failed.
    m_sleepingByRequest = 1;
    // Stays true for an action that is neither sleep nor hibernate, so the board then quits
    // without suspending the machine.
    bool ended = true;
    if (action == PowerActionSleep) {
        ended = Platform().SetSystemPowerState(TRUE, FALSE) != FALSE;
    } else if (action == PowerActionHibernate) {
        ended = Platform().SetSystemPowerState(FALSE, FALSE) != FALSE;
    }
    if (ended) {
        ShowMouseCursor(false);
        ::PostQuitMessage(0);
    } else {
        m_sleepingByRequest = 0; // the board stays and tries again on a later tick
    }
}

LRESULT COrvelWindow::OnCommonMessage(WPARAM code, LPARAM)
{
    switch (code) {
    case WP_CLOSE:
        PostMessage(WM_CLOSE);
        break;
    case WP_TOGGLE:
        if (::GetForegroundWindow() == m_hWnd) {
            PostMessage(WM_CLOSE);
        } else {
            BringToFront();
        }
        break;
    case WP_SCREENSAVER_LOCKED:
        ShowNotice(186);
        break;
    case WP_OFFLINE:
        ShowNotice(187);
        break;
    case WP_ACTIVATE:
        BringToFront();
        break;
    case WP_RESTORE:
        BringToFront();
        // Minimising and maximising is done once per request, as the flag is cleared afterwards; a
        // later WP_RESTORE only brings the window to the front.
        if (m_startMinimised) {
            ::ShowWindow(m_hWnd, SW_SHOWMINIMIZED);
            ::ShowWindow(m_hWnd, SW_SHOWMAXIMIZED);
            m_startMinimised = 0;
        }
        break;
    case WP_APPLIST_FRONT:
        m_statusListener.ReadInitialStatus();
        if (m_statusListener.WantsStatusRequest()) {
            m_statusListener.SendStatusRequest();
        }
        break;
    case WP_DISPLAY_CHANGED:
        // The close is queued before the box opens. The box runs its own message loop, which can
        // deliver it, so closing does not have to wait for the user's answer.
        PostMessage(WM_CLOSE);
        fw::AfxMessageBox(189, MB_ICONERROR);
        break;
    default:
        // WP_STANDBY_FAILED and every code the main window does not claim: nothing.
        break;
    }
    return 0;
}

// Tries two ways. If the separate screen-saver desktop can be opened, its visible windows are told
// to close; otherwise a saver running on the ordinary desktop gets a key press, which normally
// ends it. Nothing is done when the board itself is the screen saver.
void COrvelWindow::CloseSystemScreenSaver()
{
    if (IsScreenSaverSession() || m_sessionLocked || IsConsoleDisconnected()) {
        return;
    }
    if (HDESK desktop =
            ::OpenDesktopW(kSystemScreenSaverDesktop, 0, FALSE, DESKTOP_READOBJECTS | DESKTOP_WRITEOBJECTS)) {
        ::EnumDesktopWindows(desktop, CloseScreenSaverWindow, 0);
        ::CloseDesktop(desktop);
        return;
    }
    BOOL running = FALSE;
    if (Platform().SystemParametersInfoCall(SPI_GETSCREENSAVERRUNNING, 0, &running, 0) && running) {
        PostShiftToForeground(m_hWnd);
    }
}

bool COrvelWindow::ScreenSizeChanged() const
{
    return Platform().GetSystemMetrics(SM_CXSCREEN) != m_screenWidth ||
           Platform().GetSystemMetrics(SM_CYSCREEN) != m_screenHeight;
}

// WM_DISPLAYCHANGE also comes for a new colour depth, which is ignored; only another width or
// height ends the board. Changes during a console disconnect are made up for in OnSessionChange.
void COrvelWindow::OnDisplayChange()
{
    if (IsConsoleDisconnected() || !m_displayChangeEnabled) {
        return;
    }
    if (ScreenSizeChanged()) {
        PostCommonMessage(WP_DISPLAY_CHANGED);
    }
}

void COrvelWindow::OnSessionChange(WPARAM event)
{
    switch (event) {
    case WTS_CONSOLE_CONNECT:
        SetConsoleDisconnected(false);
        // OnDisplayChange ignored anything that happened while disconnected, so the size is
        // compared again here.
        if (ScreenSizeChanged()) {
            PostCommonMessage(WP_DISPLAY_CHANGED);
        }
        ::ShowWindow(m_hWnd, SW_SHOWMAXIMIZED);
        break;
    case WTS_CONSOLE_DISCONNECT:
        SetConsoleDisconnected(true);
        break;
    case WTS_SESSION_LOCK:
        ShowMouseCursor(false);
        // From now until the unlock, OnTimerTick leaves the system screen saver setting alone.
        m_sessionLocked = 1;
        break;
    case WTS_SESSION_UNLOCK:
        m_sessionLocked = 0;
        break;
    default:
        break;
    }
}

void COrvelWindow::OnActivateApp(bool active)
{
    if (active) {
        if (VwMarkerExists()) {
            PostCommonMessage(WP_APPLIST_FRONT);
        }
        if (::IsWindow(m_hWnd) && m_appListRegistered && !m_appListInFront) {
            m_appList.InFrontAppList(m_hWnd);
        }
    } else {
        ShowMouseCursor(false);
    }
}

void COrvelWindow::OnCancelMode()
{
    ShowMouseCursor(false);
}

void COrvelWindow::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    RECT rc;
    ::GetClientRect(m_hWnd, &rc);
    // BeginPaint and EndPaint enclose both branches, since without them the area stays invalid and
    // Windows keeps sending WM_PAINT.
    if (::IsIconic(m_hWnd)) {
        ::SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        // The icon is centred with rounding: a client width of 36 and an icon width of 32 give (36
        // - 32 + 1) / 2 = 2.
        int cx = ::GetSystemMetrics(SM_CXICON);
        int cy = ::GetSystemMetrics(SM_CYICON);
        ::DrawIcon(dc, (rc.right - rc.left - cx + 1) / 2, (rc.bottom - rc.top - cy + 1) / 2, m_icon);
    } else {
        ::FillRect(dc, &rc, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    }
    ::EndPaint(m_hWnd, &ps);
}

// TRUE means the message is finished and its answer is in result; FALSE leaves it to further
// handling, even where a handler here has already acted on it, as with WM_TIMER.
BOOL COrvelWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == g_commonMessage) {
        *result = OnCommonMessage(wParam, lParam);
        return TRUE;
    }
    // The answer TRUE cancels AutoPlay, whose window could otherwise open over the board when a
    // disc is inserted.
    if (msg == g_queryCancelAutoPlay) {
        *result = TRUE;
        return TRUE;
    }
    switch (msg) {
    case appmsg::kStatusServerReady: {
        // Only the listener's own worker finishes a connection; any other sender's message does nothing.
        HRESULT hr = m_statusListener.FinishConnect();
        if (hr != E_PENDING) {
            OnStatusListenerConnected(hr);
            // The start posted the unconnected listener's busy value (never busy).
            if (m_statusListener.IsProgramBusy()) {
                PostCommonMessage(WP_POWER_STATE, 1);
            }
        }
        *result = 0;
        return TRUE;
    }
    case WM_PAINT:
        OnPaint();
        *result = 0;
        return TRUE;
    case WM_QUERYDRAGICON:
        *result = reinterpret_cast<LRESULT>(m_icon);
        return TRUE;
    case WM_ERASEBKGND: {
        // Screen coordinates are moved to the origin for drawing: (100,50)-(900,650) becomes
        // (0,0)-(800,600).
        RECT rc;
        ::GetWindowRect(m_hWnd, &rc);
        ::OffsetRect(&rc, -rc.left, -rc.top);
        ::FillRect(reinterpret_cast<HDC>(wParam), &rc, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        *result = TRUE;
        return TRUE;
    }
    case WM_TIMER:
        OnTimerTick(wParam);
        return FALSE;
    case WM_INPUT:
        *result = 0;
        return TRUE;
    case WM_DISPLAYCHANGE:
        OnDisplayChange();
        return FALSE;
    case WM_WTSSESSION_CHANGE:
        OnSessionChange(wParam);
        *result = 0;
        return TRUE;
    case WM_ACTIVATEAPP:
        OnActivateApp(wParam != FALSE);
        return FALSE;
    case WM_CANCELMODE:
        OnCancelMode();
        return FALSE;
    // Windows sends WM_DESTROY to a parent before its children are destroyed, so both this
    // window's handle and the Flash window still exist for these steps.
    case WM_DESTROY:
        m_idleTimer.Stop();
        if (m_appListRegistered) {
            m_appList.UnregisterAppList(m_hWnd);
            m_appListRegistered = 0;
        }
        if (m_sessionNotifications) {
            Platform().WTSUnRegisterSessionNotification(m_hWnd);
            m_sessionNotifications = false;
        }
        m_flashFilter.UnsubclassWindow();
        return FALSE;
    default:
        return FALSE;
    }
}

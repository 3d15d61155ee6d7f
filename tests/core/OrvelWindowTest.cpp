/*
 * Creates a real board window on top of fake platform calls and checks how it reacts to messages,
 * timer ticks and posted codes. The fakes answer from g_fake and record there what they were
 * asked; message boxes end up in the application object, and input that reaches the player window
 * in g_probeMessages. InstallFakes has to run before a window is created, because creation already
 * uses the fakes. Ticks are called directly, while posted messages wait until a test calls Pump.
 * The fixture's tear-down clears process-wide leftovers of a test, such as a pending WM_QUIT.
 */
#include "core/OrvelWindow.h"

#include "base/Connection.h"
#include "base/CommonMessage.h"
#include "base/ConsoleState.h"
#include "base/HelpSystem.h"
#include "base/PlatformCalls.h"
#include "base/SystemUtil.h"
#include "framework/WinApp.h"
#include "modules/http/WinInetWrapper.h"

#include "tests/support/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <htmlhelp.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// What the platform calls answer and what they were asked.
struct FakePlatform {
    bool inputKnown = true;
    int idleSeconds = 0;
    // InstallFakes puts this process's own session here, which makes the board start as connected
    // to the console.
    DWORD console = 0;
    int width = 1024;
    int height = 768;
    bool connected = true;
    ULONG executionState = 0;
    BOOL suspendResult = TRUE;
    ULONG idleTimeout = 0;
    POWER_ACTION idleAction = PowerActionNone;
    bool helpWindow = true;
    int inputQueries = 0;
    // The two arguments of each suspend call, in order: suspend, where FALSE means hibernate, and
    // force.
    std::vector<std::pair<BOOL, BOOL>> suspends;
    std::vector<UINT> screenSaverActive;
    std::vector<std::wstring> helpTopics;
    std::vector<DWORD> sessionRegistrations;
};
// Global because the fakes stand in for plain API functions and get no context argument through
// which to find it.
FakePlatform g_fake;

BOOL WINAPI FakeLastInput(PLASTINPUTINFO info)
{
    ++g_fake.inputQueries;
    // Unsigned arithmetic makes this work soon after a system start too: with 1000 ms on the tick
    // counter and 30 idle seconds the value wraps, and now minus dwTime still gives 30000.
    info->dwTime = ::GetTickCount() - DWORD(g_fake.idleSeconds) * 1000;
    return g_fake.inputKnown;
}
DWORD WINAPI FakeConsole()
{
    return g_fake.console;
}
int WINAPI FakeMetrics(int index)
{
    return index == SM_CXSCREEN ? g_fake.width : index == SM_CYSCREEN ? g_fake.height : ::GetSystemMetrics(index);
}
BOOL WINAPI FakeConnected(LPDWORD flags, DWORD)
{
    *flags = g_fake.connected ? INTERNET_CONNECTION_LAN : INTERNET_CONNECTION_OFFLINE;
    return g_fake.connected;
}
LONG WINAPI FakePowerInformation(POWER_INFORMATION_LEVEL level, PVOID, ULONG, PVOID out, ULONG)
{
    if (level == SystemExecutionState) {
        *static_cast<ULONG*>(out) = g_fake.executionState;
    }
    // Zero is STATUS_SUCCESS; other levels get it too, with their output buffer left as it was.
    return 0;
}
BOOL WINAPI FakeSuspend(BOOL suspend, BOOL force)
{
    // Recorded before the answer, so a refused call counts as well.
    g_fake.suspends.emplace_back(suspend, force);
    return g_fake.suspendResult;
}
BOOL WINAPI FakeStatus(LPSYSTEM_POWER_STATUS status)
{
    *status = SYSTEM_POWER_STATUS();
    // On mains power, so the AC half of the power policy applies, the half FakePolicies fills in.
    status->ACLineStatus = 1;
    return TRUE;
}
BOOLEAN WINAPI FakePolicies(PGLOBAL_POWER_POLICY, PPOWER_POLICY policy)
{
    *policy = POWER_POLICY();
    policy->user.IdleTimeoutAc = g_fake.idleTimeout;
    policy->user.IdleAc.Action = g_fake.idleAction;
    return TRUE;
}
BOOL WINAPI FakeParameters(UINT action, UINT param, PVOID data, UINT winIni)
{
    // Recorded and not passed on, so a test leaves the user's real screen-saver setting alone.
    if (action == SPI_SETSCREENSAVEACTIVE) {
        EXPECT_EQ(UINT(SPIF_SENDWININICHANGE), winIni);
        g_fake.screenSaverActive.push_back(param);
        return TRUE;
    }
    if (action == SPI_GETSCREENSAVERRUNNING) {
        *static_cast<BOOL*>(data) = FALSE;
        return TRUE;
    }
    return ::SystemParametersInfoW(action, param, data, winIni);
}
// Handles the two commands that need an answer. A topic is recorded with a mark telling whether an
// owner window came with it, and the desktop window serves as a non-null handle that needs no
// clean-up.
HWND WINAPI FakeHtmlHelp(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data)
{
    if (command == HH_INITIALIZE) {
        *reinterpret_cast<DWORD_PTR*>(data) = 0x55;
    } else if (command == HH_DISPLAY_TOPIC) {
        g_fake.helpTopics.push_back(std::wstring(file) + (caller ? L"|owner" : L"|none"));
        return g_fake.helpWindow ? ::GetDesktopWindow() : nullptr;
    }
    return nullptr;
}
BOOL WINAPI FakeRegisterSession(HWND, DWORD flags)
{
    g_fake.sessionRegistrations.push_back(flags);
    return TRUE;
}
BOOL WINAPI FakeUnregisterSession(HWND)
{
    return TRUE;
}

void InstallFakes()
{
    g_fake = FakePlatform();
    DWORD own = 0;
    ::ProcessIdToSessionId(::GetCurrentProcessId(), &own);
    g_fake.console = own;
    PlatformCalls& p = Platform();
    p.GetLastInputInfo = FakeLastInput;
    p.WTSGetActiveConsoleSessionId = FakeConsole;
    p.GetSystemMetrics = FakeMetrics;
    p.CallNtPowerInformation = FakePowerInformation;
    p.SetSystemPowerState = FakeSuspend;
    p.GetSystemPowerStatus = FakeStatus;
    p.GetCurrentPowerPolicies = FakePolicies;
    p.SystemParametersInfoCall = FakeParameters;
    p.HtmlHelpCall = FakeHtmlHelp;
    p.WTSRegisterSessionNotification = FakeRegisterSession;
    p.WTSUnRegisterSessionNotification = FakeUnregisterSession;
    testhooks::SetPowerSources(FakeStatus, FakePolicies);
    testhooks::SetConnectedStateSource(FakeConnected);
}

// Message boxes are recorded, never shown.
class RecordingApp : public fw::CWinApp {
public:
    RecordingApp() : CWinApp(L"Pellux Daytide") {}
    // Returns at once with IDOK, so a box raised while messages are pumped cannot block the test.
    int DoMessageBox(const wchar_t* text, UINT type, UINT) override
    {
        boxes.emplace_back(text, type);
        return IDOK;
    }
    std::vector<std::pair<std::wstring, UINT>> boxes;
};

// The probe in place of the player control: records the messages that reach it.
std::vector<UINT> g_probeMessages;
LRESULT CALLBACK ProbeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The range spans more than keys and mouse: WM_COMMAND, WM_TIMER and WM_INITMENU lie between
    // them. WM_HELP and WM_CONTEXTMENU are below it and need the second test.
    if (msg >= WM_KEYFIRST && msg <= WM_MOUSELAST) {
        g_probeMessages.push_back(msg);
    } else if (msg == WM_HELP || msg == WM_CONTEXTMENU || msg == WM_INITMENU) {
        g_probeMessages.push_back(msg);
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Opens the window's protected state to the tests. The int accessors return references, so a test
// can put the window into a state directly instead of producing it through messages.
class TestWindow : public COrvelWindow {
public:
    bool music = false;
    bool IsMusicPlaying() override { return music; }
    void NextTrack() override {}
    void PreviousTrack() override {}

    HWND FlashWindow() const { return m_flashWindow; }
    int& OnScreenSaverDesktop() { return m_onScreenSaverDesktop; }
    int& StartMinimised() { return m_startMinimised; }
    int& SleepingByRequest() { return m_sleepingByRequest; }
    int& SessionLocked() { return m_sessionLocked; }
    int& AppListRegistered() { return m_appListRegistered; }
    int& AppListInFront() { return m_appListInFront; }
    int& DisplayChangeEnabled() { return m_displayChangeEnabled; }
};

// ShowCursor returns the count after its change, so one is taken off, and the second call undoes
// the first: from 0 it returns 1, the result is 0 and the count is 0 again. The cursor is visible
// while the count is at least 0.
int CursorCount()
{
    int count = ::ShowCursor(TRUE) - 1;
    ::ShowCursor(FALSE);
    return count;
}

// Takes the message out of the queue, so a second call answers false until another quit is posted.
bool QuitPosted()
{
    MSG msg;
    return ::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        InstallFakes();
        // The class outlives the test in this process. Registering it again fails in later tests,
        // and the failure is ignored because the first registration still serves.
        WNDCLASSW wc = {};
        wc.lpfnWndProc = ProbeProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"DaytideFlashProbe";
        ::RegisterClassW(&wc);
        g_probeMessages.clear();
        m_window = std::make_unique<TestWindow>();
        ASSERT_TRUE(m_window->Create(nullptr));
        // Kept apart from the object, so that Open can still ask about the window after it has
        // closed itself.
        m_hwnd = m_window->GetSafeHwnd();
        Pump();
    }
    void TearDown() override
    {
        // Destroyed while the fakes are still installed, since the window calls the platform on
        // its way out.
        m_window.reset();
        // A quit left over would end the next test's Pump before it has handled anything.
        while (QuitPosted()) {
        }
        SetConsoleDisconnected(false);
        testhooks::ResetPlatform();
    }

    // Runs the messages for at least `ms` and until a sentinel posted first has come out of the queue: whatever
    // was posted before the call has been handled by then.
    void Pump(DWORD ms = 50)
    {
        static const UINT sentinel = ::RegisterWindowMessageW(L"DaytideWindowTestSentinel");
        // Numbered, because a Pump that stopped at WM_QUIT leaves its sentinel in the queue, and a
        // later one must not take that for its own.
        const WPARAM mine = ++m_sentinels;
        ::PostThreadMessageW(::GetCurrentThreadId(), sentinel, mine, 0);
        const DWORD start = ::GetTickCount();
        bool seen = false;
        MSG msg;
        // Ends once the minimum time has passed and the sentinel has come; ten seconds without it
        // end the wait too. With a minimum of 50 ms and the sentinel out after 5, it goes on until
        // 50.
        do {
            // Looks before removing, so that WM_QUIT stays in the queue for QuitPosted.
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
                if (msg.message == WM_QUIT) {
                    return; // left for the test to see
                }
                ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
                // A thread message has no window, so DispatchMessage would drop it; it has to be
                // caught here.
                if (msg.hwnd == nullptr && msg.message == sentinel) {
                    seen = seen || msg.wParam == mine;
                } else if (!::IsDialogMessageW(m_hwnd, &msg)) {
                    ::TranslateMessage(&msg);
                    ::DispatchMessageW(&msg);
                }
            }
            ::Sleep(5);
        } while (!(seen || ::GetTickCount() - start > 10000) || ::GetTickCount() - start < ms);
        ASSERT_TRUE(seen) << "the posted messages were not handled";
    }
    void PostCode(WPARAM code)
    {
        ::PostMessageW(m_hwnd, g_commonMessage, code, 0);
        Pump();
    }
    bool Open() const { return ::IsWindow(m_hwnd) != FALSE; }
    void Tick() { m_window->OnTimerTick(COrvelWindow::kIdleTimerId); }

    RecordingApp m_app;
    std::unique_ptr<TestWindow> m_window;
    HWND m_hwnd = nullptr;
    WPARAM m_sentinels = 0;
};

class ScreenSaverSession {
public:
    // The event is created unsignalled and not set here: that it exists under this name is what
    // marks the session. Closing the last handle ends it.
    ScreenSaverSession() : m_event(::CreateEventW(nullptr, TRUE, FALSE, L"Local\\Orvel ScreenSaver0504200")) {}
    ~ScreenSaverSession() { ::CloseHandle(m_event); }

private:
    HANDLE m_event;
};

} // namespace

TEST_F(MainWindowTest, InitialisationSetsUpTheBoard)
{
    wchar_t title[64] = {};
    ::GetWindowTextW(m_hwnd, title, 64);
    EXPECT_STREQ(L"Pellux Daytide", title);
    EXPECT_FALSE(m_window->IsCursorHidden());
    EXPECT_FALSE(IsConsoleDisconnected());
    // The about item on the system menu, with no handler behind it.
    HMENU menu = ::GetSystemMenu(m_hwnd, FALSE);
    wchar_t item[64] = {};
    EXPECT_GT(::GetMenuStringW(menu, COrvelWindow::kSystemMenuAbout, item, 64, MF_BYCOMMAND), 0);
    EXPECT_STREQ(L"About the test board...", item);
    // The control fills the screen; session notifications of this session only.
    RECT rc = {};
    ::GetWindowRect(m_window->FlashWindow(), &rc);
    EXPECT_EQ(1024, rc.right - rc.left);
    EXPECT_EQ(768, rc.bottom - rc.top);
    EXPECT_EQ(std::vector<DWORD>{NOTIFY_FOR_THIS_SESSION}, g_fake.sessionRegistrations);
    // The help file beside the installed program, whether it exists or not.
    EXPECT_EQ(ts::StagedPath(L"Pelday.chm"), CHelpSystem::Instance().File());
    // The shell's AutoPlay is cancelled; raw input is taken and ignored.
    EXPECT_EQ(TRUE, ::SendMessageW(m_hwnd, ::RegisterWindowMessageW(L"QueryCancelAutoPlay"), 0, 0));
}

TEST_F(MainWindowTest, ConsoleStateAtStart)
{
    struct Case {
        DWORD console;
        bool disconnected;
    } cases[] = {{0xFFFFFFFF, true}, {g_fake.console + 1, true}, {g_fake.console, false}};
    // 0xFFFFFFFF is what the API returns while no session is attached to the console. The
    // neighbouring id stands for some other session, and the last case is this process's own.
    for (const auto& c : cases) {
        g_fake.console = c.console;
        TestWindow window;
        ASSERT_TRUE(window.Create(nullptr));
        EXPECT_EQ(c.disconnected, IsConsoleDisconnected()) << c.console;
        g_fake.console = cases[2].console;
    }
}

TEST_F(MainWindowTest, IdleCursorIsHiddenAfterThirtySecondsAndShownAgain)
{
    const int visibleCount = CursorCount();
    g_fake.idleSeconds = 29;
    Tick();
    EXPECT_FALSE(m_window->IsCursorHidden());
    ::SetCursorPos(200, 150);
    g_fake.idleSeconds = 30;
    Tick();
    EXPECT_TRUE(m_window->IsCursorHidden());
    EXPECT_LT(CursorCount(), 0);
    POINT pos = {};
    ::GetCursorPos(&pos);
    EXPECT_EQ(10, pos.x);
    EXPECT_EQ(10, pos.y);
    // Hidden once: another tick changes nothing.
    Tick();
    EXPECT_LT(CursorCount(), 0);

    m_window->ShowMouseCursor(false);
    EXPECT_FALSE(m_window->IsCursorHidden());
    EXPECT_GE(CursorCount(), 0);
    // Equal counts show that the second tick did not lower the count again; otherwise one call to
    // show the cursor would not be enough.
    EXPECT_EQ(visibleCount, CursorCount());
    // Outside a screen-saver session the cursor stays where it was parked.
    ::GetCursorPos(&pos);
    EXPECT_EQ(10, pos.x);

    // Deactivation, cancel mode and the session lock show it again.
    for (UINT msg : {UINT(WM_ACTIVATEAPP), UINT(WM_CANCELMODE), UINT(WM_WTSSESSION_CHANGE)}) {
        // The last input is still 30 seconds old, so each tick hides the cursor anew for the next
        // message.
        Tick();
        ASSERT_TRUE(m_window->IsCursorHidden());
        ::SendMessageW(m_hwnd, msg, msg == WM_WTSSESSION_CHANGE ? WTS_SESSION_LOCK : FALSE, 0);
        EXPECT_FALSE(m_window->IsCursorHidden()) << msg;
        EXPECT_GE(CursorCount(), 0) << msg;
    }
    EXPECT_EQ(1, m_window->SessionLocked());
    ::SendMessageW(m_hwnd, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 0);
    EXPECT_EQ(0, m_window->SessionLocked());
}

TEST_F(MainWindowTest, InAScreenSaverSessionTheCursorGoesBackWhereItWas)
{
    ScreenSaverSession session;
    ::SetCursorPos(321, 123);
    g_fake.idleSeconds = 45;
    Tick();
    ASSERT_TRUE(m_window->IsCursorHidden());
    m_window->ShowMouseCursor(false);
    POINT pos = {};
    ::GetCursorPos(&pos);
    EXPECT_EQ(321, pos.x);
    EXPECT_EQ(123, pos.y);
}

TEST_F(MainWindowTest, NoHidingWithAPopupOpenWhileDisconnectedOrWithoutInput)
{
    // Far beyond the 30 seconds, so in each step below it is the condition under test that keeps
    // the cursor visible.
    g_fake.idleSeconds = 300;
    {
        fw::CDialog popup(300, m_window.get());
        ASSERT_TRUE(popup.Create(m_hwnd));
        ::ShowWindow(popup.GetSafeHwnd(), SW_SHOW);
        ::SetActiveWindow(popup.GetSafeHwnd());
        ASSERT_NE(m_hwnd, ::GetLastActivePopup(m_hwnd));
        Tick();
        EXPECT_FALSE(m_window->IsCursorHidden());
    }
    SetConsoleDisconnected(true);
    g_fake.inputQueries = 0;
    Tick();
    EXPECT_FALSE(m_window->IsCursorHidden());
    // While disconnected the tick stops before it asks for the last input.
    EXPECT_EQ(0, g_fake.inputQueries);
    SetConsoleDisconnected(false);
    g_fake.inputKnown = false;
    Tick();
    EXPECT_FALSE(m_window->IsCursorHidden());
    // Other timer ids do nothing here.
    g_fake.inputKnown = true;
    m_window->OnTimerTick(2);
    EXPECT_FALSE(m_window->IsCursorHidden());
    // With the obstacles gone the same idle time hides the cursor, which shows that the refusals
    // above had their stated causes.
    Tick();
    EXPECT_TRUE(m_window->IsCursorHidden());
}

TEST_F(MainWindowTest, MusicKeepsTheSystemScreenSaverOff)
{
    m_window->music = true;
    Tick();
    // FALSE goes out on each tick while music plays, but TRUE only once, on the first tick after
    // it stops.
    EXPECT_EQ(std::vector<UINT>{FALSE}, g_fake.screenSaverActive);
    Tick();
    EXPECT_EQ((std::vector<UINT>{FALSE, FALSE}), g_fake.screenSaverActive);
    m_window->music = false;
    Tick();
    EXPECT_EQ((std::vector<UINT>{FALSE, FALSE, TRUE}), g_fake.screenSaverActive);
    Tick();
    EXPECT_EQ(3u, g_fake.screenSaverActive.size());

    // Locked, or running as the screen saver: left alone.
    m_window->music = true;
    m_window->SessionLocked() = 1;
    Tick();
    m_window->SessionLocked() = 0;
    {
        ScreenSaverSession session;
        Tick();
    }
    EXPECT_EQ(3u, g_fake.screenSaverActive.size());

    // Whatever its state, the screen saver is on again once the board is gone.
    Tick();
    // The tick above switched the saver off once more; cleared here, the list can hold only what
    // the destruction sends.
    g_fake.screenSaverActive.clear();
    m_window.reset();
    EXPECT_EQ(std::vector<UINT>{TRUE}, g_fake.screenSaverActive);
}

// The board waits one minute longer than the scheme's time-out: with 600 seconds, 660 are not
// enough and 661 are. Music, a system-required state or a time-out of 0 holds it back.
TEST_F(MainWindowTest, AsTheScreenSaverTheBoardSleepsOnceThePowerSchemesIdleTimeHasPassed)
{
    struct Case {
        const char* name;
        bool session;
        POWER_ACTION action;
        ULONG timeout;
        int idle;
        ULONG executionState;
        bool music;
        BOOL suspendResult;
        std::vector<std::pair<BOOL, BOOL>> suspends;
        // Whether the board posts WM_QUIT. A refused suspend posts none, so the board stays for
        // another try.
        bool quits;
    } cases[] = {
        {"sleep", true, PowerActionSleep, 600, 661, 0, false, TRUE, {{TRUE, FALSE}}, true},
        {"hibernate", true, PowerActionHibernate, 600, 661, 0, false, TRUE, {{FALSE, FALSE}}, true},
        {"another action ends the board without a call", true, PowerActionNone, 600, 661, 0, false, TRUE, {}, true},
        {"not yet", true, PowerActionSleep, 600, 660, 0, false, TRUE, {}, false},
        {"music plays", true, PowerActionSleep, 600, 5000, 0, true, TRUE, {}, false},
        {"system required", true, PowerActionSleep, 600, 5000, ES_SYSTEM_REQUIRED, false, TRUE, {}, false},
        {"no idle time-out", true, PowerActionSleep, 0, 5000, 0, false, TRUE, {}, false},
        {"not the screen saver", false, PowerActionSleep, 600, 5000, 0, false, TRUE, {}, false},
        {"suspend refused", true, PowerActionSleep, 600, 661, 0, false, FALSE, {{TRUE, FALSE}}, false},
    };
    for (const auto& c : cases) {
        std::unique_ptr<ScreenSaverSession> session(c.session ? new ScreenSaverSession : nullptr);
        g_fake.suspends.clear();
        g_fake.idleAction = c.action;
        g_fake.idleTimeout = c.timeout;
        g_fake.idleSeconds = c.idle;
        g_fake.executionState = c.executionState;
        g_fake.suspendResult = c.suspendResult;
        m_window->music = c.music;
        Tick();
        EXPECT_EQ(c.suspends, g_fake.suspends) << c.name;
        EXPECT_EQ(c.quits, QuitPosted()) << c.name;
        if (c.quits) {
            EXPECT_FALSE(m_window->IsCursorHidden()) << c.name;
            EXPECT_EQ(1, m_window->SleepingByRequest()) << c.name;
        } else {
            EXPECT_EQ(0, m_window->SleepingByRequest()) << c.name;
        }
        // The flag outlasts the case and would falsify the next one.
        m_window->SleepingByRequest() = 0;
    }
    // A refused suspend is tried again on a later tick.
    ScreenSaverSession session;
    // The last case of the table still applies here: 661 seconds idle, sleep, suspend refused. The
    // first tick is therefore turned down and the second, after the change to TRUE, succeeds.
    g_fake.suspends.clear();
    Tick();
    g_fake.suspendResult = TRUE;
    Tick();
    EXPECT_EQ(2u, g_fake.suspends.size());
    EXPECT_TRUE(QuitPosted());
}

TEST_F(MainWindowTest, ResolutionChangeClosesWithMessage189UnlessDisconnected)
{
    ::SendMessageW(m_hwnd, WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768));
    Pump();
    EXPECT_TRUE(Open());

    // The new size is in place before the disconnect, but a display change in that state is passed
    // over; the size is compared again on reconnecting.
    g_fake.width = 800;
    g_fake.height = 600;
    ::SendMessageW(m_hwnd, WM_WTSSESSION_CHANGE, WTS_CONSOLE_DISCONNECT, 0);
    EXPECT_TRUE(IsConsoleDisconnected());
    ::SendMessageW(m_hwnd, WM_DISPLAYCHANGE, 32, MAKELPARAM(800, 600));
    Pump();
    EXPECT_TRUE(Open());
    EXPECT_TRUE(m_app.boxes.empty());

    ::SendMessageW(m_hwnd, WM_WTSSESSION_CHANGE, WTS_CONSOLE_CONNECT, 0);
    EXPECT_FALSE(IsConsoleDisconnected());
    Pump();
    ASSERT_FALSE(Open()); // back on the console with another screen size
    ASSERT_EQ(1u, m_app.boxes.size());
    EXPECT_EQ(L"resolution text", m_app.boxes[0].first);
    EXPECT_EQ(UINT(MB_ICONERROR), m_app.boxes[0].second);
}

TEST_F(MainWindowTest, DisplayChangeWhileWatchedClosesTheBoard)
{
    m_window->DisplayChangeEnabled() = 0;
    // The messages below carry 0 as their size, so it is the system metrics that tell the window
    // of the change.
    g_fake.height = 1080;
    ::SendMessageW(m_hwnd, WM_DISPLAYCHANGE, 32, 0);
    Pump();
    EXPECT_TRUE(Open());
    m_window->DisplayChangeEnabled() = 1;
    ::SendMessageW(m_hwnd, WM_DISPLAYCHANGE, 32, 0);
    Pump();
    EXPECT_FALSE(Open());
    ASSERT_EQ(1u, m_app.boxes.size());
    EXPECT_EQ(L"resolution text", m_app.boxes[0].first);
}

TEST_F(MainWindowTest, CodesOfTheCommonMessage)
{
    struct Case {
        WPARAM code;
        const wchar_t* box;
        UINT type;
    } boxes[] = {
        {WP_SCREENSAVER_LOCKED, L"locked text", MB_ICONEXCLAMATION},
        {WP_OFFLINE, L"offline text", MB_ICONEXCLAMATION},
    };
    for (const auto& c : boxes) {
        m_app.boxes.clear();
        PostCode(c.code);
        ASSERT_EQ(1u, m_app.boxes.size()) << std::hex << c.code;
        EXPECT_EQ(c.box, m_app.boxes[0].first);
        EXPECT_EQ(c.type, m_app.boxes[0].second);
        EXPECT_TRUE(Open());
    }
    // Codes the base leaves alone, including those the main window claims and those outside the table.
    m_app.boxes.clear();
    for (WPARAM code : {WPARAM(WP_STANDBY_FAILED), WPARAM(WP_SETTINGS_CHANGED), WPARAM(WP_WITHMUSIC),
                        WPARAM(WP_MUSIC_NOTIFY), WPARAM(0xABE00012), WPARAM(0xABE00024), WPARAM(0), WPARAM(3)}) {
        PostCode(code);
        EXPECT_TRUE(Open()) << std::hex << code;
    }
    EXPECT_TRUE(m_app.boxes.empty());
    // A restore after a minimised start shows the board again and clears the flag.
    m_window->StartMinimised() = 1;
    PostCode(WP_RESTORE);
    EXPECT_EQ(0, m_window->StartMinimised());
    EXPECT_TRUE(::IsZoomed(m_hwnd));

    PostCode(WP_CLOSE);
    EXPECT_FALSE(Open());
}

// What the toggle does depends on the foreground window, so the same code is posted twice, once
// with another window in front and once with the board there.
TEST_F(MainWindowTest, ToggleBringsTheBoardForwardWhenBehindAndClosesItWhenInFront)
{
    HWND other = ::CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                   nullptr, nullptr);
    ASSERT_NE(nullptr, other);
    ::SetForegroundWindow(other);
    Pump();
    // Windows may refuse a change of the foreground window, and then the steps below would prove
    // nothing.
    ASSERT_EQ(other, ::GetForegroundWindow());
    PostCode(WP_TOGGLE);
    EXPECT_TRUE(Open());
    EXPECT_EQ(m_hwnd, ::GetForegroundWindow());

    ::SetForegroundWindow(other);
    Pump();
    PostCode(WP_ACTIVATE);
    EXPECT_EQ(m_hwnd, ::GetForegroundWindow());

    PostCode(WP_TOGGLE);
    EXPECT_FALSE(Open());
    ::DestroyWindow(other);
}

TEST_F(MainWindowTest, LinksAreRefusedOnTheLockedScreenSaverDesktopAndOffline)
{
    ts::TempDir dir;
    std::wstring log = dir / L"browser.log";
    ::SetEnvironmentVariableW(L"TESTBROWSER_STANDIN_LOG", log.c_str());
    const wchar_t choiceKey[] = L"Software\\Norvane Corporation\\Orvel\\Internet";
    const wchar_t commandKey[] = L"Software\\Classes\\Applications\\DaytideWindowTest.exe\\shell\\open\\command";
    wt::RegValueGuard choice(HKEY_CURRENT_USER, choiceKey, L"");
    wt::RegKeyGuard app(HKEY_LOCAL_MACHINE, L"Software\\Classes\\Applications\\DaytideWindowTest.exe");
    wt::SetString(HKEY_CURRENT_USER, choiceKey, L"", L"DaytideWindowTest.exe");
    wt::SetString(HKEY_LOCAL_MACHINE, commandKey, L"", L"\"" + wt::TestBrowserExe() + L"\" \"%1\"");

    {
        // The password-protected case: running as the screen saver on the "screen-saver" desktop.
        ScreenSaverSession session;
        // Together with the session above this makes the locked case; the flag stays set after the
        // block, where it no longer blocks links by itself.
        m_window->OnScreenSaverDesktop() = 1;
        m_window->OpenURL(L"http://example.invalid/locked");
        m_window->OpenSetting();
        Pump();
        ASSERT_EQ(2u, m_app.boxes.size());
        EXPECT_EQ(L"locked text", m_app.boxes[0].first);
        EXPECT_EQ(L"locked text", m_app.boxes[1].first);
    }
    // On that desktop without the launcher's event the link gets past the lock check: offline, message 187.
    g_fake.connected = false;
    m_app.boxes.clear();
    m_window->OpenURL(L"http://example.invalid/offline");
    Pump();
    ASSERT_EQ(1u, m_app.boxes.size());
    EXPECT_EQ(L"offline text", m_app.boxes[0].first);

    g_fake.connected = true;
    // A local path is not opened as a link, so it must leave no line in the log.
    m_window->OpenURL(L"C:\\windows\\notepad.exe");
    // Quotes in a link are turned into %22; left as they are, they would end the quoted argument
    // of the command line early.
    m_window->OpenURL(L"http://example.invalid/\"quoted\"");
    // A sentinel link after them: once its browser has logged, one that the others started had its chance.
    m_window->OpenURL(L"http://example.invalid/sentinel");
    const std::wstring quoted = L" \"http://example.invalid/%22quoted%22\"";
    const std::wstring sentinel = L" \"http://example.invalid/sentinel\"";
    auto logged = [&](const std::wstring& tail) {
        for (const auto& line : ts::ReadLogLines(log)) {
            if (line.find(tail) != std::wstring::npos) {
                return true;
            }
        }
        return false;
    };
    // The browsers are separate processes and can log in either order, so the test waits for both
    // lines and then sorts them.
    ASSERT_TRUE(ts::WaitUntil([&] { return logged(quoted) && logged(sentinel); }, 20000));
    auto lines = ts::ReadLogLines(log);
    ASSERT_EQ(2u, lines.size());
    if (lines[1].find(quoted) != std::wstring::npos) {
        std::swap(lines[0], lines[1]);
    }
    EXPECT_NE(std::wstring::npos, lines[0].find(quoted)) << ts::Utf8(lines[0]);
    EXPECT_NE(std::wstring::npos, lines[1].find(sentinel)) << ts::Utf8(lines[1]);
    ::SetEnvironmentVariableW(L"TESTBROWSER_STANDIN_LOG", nullptr);
}

TEST_F(MainWindowTest, HelpOpensTheTopicOnlyWhenTheFileExists)
{
    ts::TempDir dir;
    std::wstring file = dir / L"Pelday.chm";
    CHelpSystem::Instance().SetFile(file);
    EXPECT_FALSE(m_window->ShowHelp());
    EXPECT_TRUE(g_fake.helpTopics.empty());

    ASSERT_TRUE(ts::WriteFileBytes(file, "ITSF"));
    EXPECT_TRUE(m_window->ShowHelp());
    ASSERT_EQ(1u, g_fake.helpTopics.size());
    EXPECT_EQ(file + L"::/html/T001WHAT.htm|owner", g_fake.helpTopics[0]);
    g_fake.helpWindow = false;
    EXPECT_FALSE(m_window->ShowHelp());
}

TEST_F(MainWindowTest, ADragOfTheMinimisedBoardShowsItsIcon)
{
    // LoadIcon returns the same shared handle on each load, so the handles can be compared
    // directly.
    HICON icon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(128));
    ASSERT_NE(nullptr, icon);
    EXPECT_EQ(reinterpret_cast<LRESULT>(icon), ::SendMessageW(m_hwnd, WM_QUERYDRAGICON, 0, 0));
    EXPECT_EQ(reinterpret_cast<LRESULT>(icon), ::SendMessageW(m_hwnd, WM_GETICON, ICON_BIG, 0));
}

TEST_F(MainWindowTest, RightClickHelpAndTheAppsKeyNeverReachThePlayer)
{
    HWND flash = m_window->FlashWindow();
    ASSERT_NE(nullptr, flash);
    g_probeMessages.clear();
    // Sent straight to the player window, so the filter has to sit in front of that window's own
    // procedure.
    for (UINT msg : {UINT(WM_HELP), UINT(WM_CONTEXTMENU), UINT(WM_INITMENU), UINT(WM_RBUTTONDOWN)}) {
        EXPECT_EQ(0, ::SendMessageW(flash, msg, 0, 0)) << msg;
    }
    ::SendMessageW(flash, WM_KEYDOWN, VK_APPS, 0);
    EXPECT_TRUE(g_probeMessages.empty());
    ::SendMessageW(flash, WM_KEYDOWN, 'A', 0);
    ::SendMessageW(flash, WM_LBUTTONDOWN, 0, 0);
    ::SendMessageW(flash, WM_RBUTTONUP, 0, 0);
    EXPECT_EQ((std::vector<UINT>{WM_KEYDOWN, WM_LBUTTONDOWN, WM_RBUTTONUP}), g_probeMessages);
}

TEST(MainWindowAppList, RegisteredAtStartToldWhenInFrontAndUnregisteredWhenGone)
{
    // Works without the fixture, because the registry value and the log variable must be in place
    // before the window is created.
    InstallFakes();
    RecordingApp app;
    ts::TempDir dir;
    std::wstring log = dir / L"applist.log";
    ::SetEnvironmentVariableW(L"APPLIST_STANDIN_LOG", log.c_str());
    const wchar_t key[] = L"Software\\Norvane Corporation\\Ombrix";
    wt::RegValueGuard guard(HKEY_LOCAL_MACHINE, key, L"RegDLLPath");
    wt::SetString(HKEY_LOCAL_MACHINE, key, L"RegDLLPath", wt::AppListDll());
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ProbeProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"DaytideFlashProbe";
    ::RegisterClassW(&wc);

    wchar_t handle[16];
    {
        TestWindow window;
        ASSERT_TRUE(window.Create(nullptr));
        // Kept as text, since the log is compared after the window is gone.
        swprintf(handle, 16, L"%08lX", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(window.GetSafeHwnd())));
        // Not registered yet (the service confirms it through the remote-control message): no front call.
        ::SendMessageW(window.GetSafeHwnd(), WM_ACTIVATEAPP, TRUE, 0);
        window.AppListRegistered() = 1;
        ::SendMessageW(window.GetSafeHwnd(), WM_ACTIVATEAPP, TRUE, 0);
        // Three activations give one front call: the first comes before registration, and the
        // third finds the board already marked as in front.
        window.AppListInFront() = 1;
        ::SendMessageW(window.GetSafeHwnd(), WM_ACTIVATEAPP, TRUE, 0);
        window.DestroyWindow();
        // Destroying the window unregisters it and clears the flag, so the destructor has nothing
        // left to unregister.
        EXPECT_EQ(0, window.AppListRegistered());
    }
    {
        // Never registered: nothing to unregister.
        TestWindow window;
        ASSERT_TRUE(window.Create(nullptr));
    }
    ::SetEnvironmentVariableW(L"APPLIST_STANDIN_LOG", nullptr);
    testhooks::ResetPlatform();
    std::wstring h = handle;
    auto lines = ts::ReadLogLines(log);
    // Register, front call and unregister of the first window, then the register of the second,
    // whose flag was not set and which therefore logs no unregister.
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ(L"RegisterAppList\t" + h + L"\t48", lines[0]);
    EXPECT_EQ(L"InFrontAppList\t" + h + L"\t48", lines[1]);
    EXPECT_EQ(L"UnregisterAppList\t" + h + L"\t48", lines[2]);
    // Compared by prefix, as the handle of the second window is not kept.
    EXPECT_EQ(0u, lines[3].find(L"RegisterAppList\t"));
}

#include "SettingDialogDriver.h"

#include "tests/support/BoardDriver.h"
#include "tests/support/E2eFixture.h"

#include "tests/support/WindowTestSupport.h"
#include "framework/Handles.h"
#include "framework/TickCount.h"
#include "framework/Trace.h"
#include "tests/support/TraceReader.h"

#include <windowsx.h>

#include <algorithm>
#include <iostream>
#include <thread>

namespace {

const WPARAM kClose = 0xABE00003;
const WPARAM kToggle = 0xABE00008;
const WPARAM kScreenSaverLocked = 0xABE00009;
const WPARAM kOffline = 0xABE0000A;
const WPARAM kPodcastStatus = 0xABE00019;
const WPARAM kFlashKey = 0xABE00023;
const WPARAM kHolidayDownloaded = 0xABE00010;
const wchar_t kChoiceKey[] = L"Software\\Norvane Corporation\\Orvel\\Internet";
const wchar_t kAppKey[] = L"Software\\Classes\\Applications\\DaytideE2eBrowser.exe";
const wchar_t kHttpCommandKey[] = L"Software\\Classes\\http\\shell\\open\\command";

std::wstring LibraryString(const wchar_t* library, UINT id)
{
    HMODULE module = ::LoadLibraryExW(ts::StagedPath(library).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        return {};
    }
    const wchar_t* p = nullptr;
    int n = ::LoadStringW(module, id, reinterpret_cast<LPWSTR>(&p), 0);
    std::wstring text = n > 0 ? std::wstring(p, n) : std::wstring();
    ::FreeLibrary(module);
    return text;
}

// The movie's window inside the board, where a click on the board lands.
HWND FlashWindow(HWND board)
{
    return FindDescendantOfClass(board, L"DaytideFlashStandin");
}

LPARAM Point(int x, int y)
{
    return MAKELPARAM(x, y);
}

size_t CountPrefix(const std::vector<std::wstring>& lines, const std::wstring& prefix)
{
    return size_t(
        std::count_if(lines.begin(), lines.end(), [&](const std::wstring& l) { return l.rfind(prefix, 0) == 0; }));
}

} // namespace

// The board with the platform fake in place of the calls Wine only stubs, and the French library, whose
// texts the tests read back.
class WindowE2eTest : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        m_script = m_dir / L"platform.txt";
        m_fakeLog = m_dir / L"platform.log";
        m_browserLog = m_dir / L"browser.log";
        m_extraEnv = {L"DAYTIDE_PLATFORM_FAKE=" + ts::PlatformFakeDll(), L"PLATFORM_FAKE_SCRIPT=" + m_script,
                      L"PLATFORM_FAKE_LOG=" + m_fakeLog, L"TESTBROWSER_STANDIN_LOG=" + m_browserLog};
        WriteScript("screen 1024 768\nconnected 1\n");
        ts::MakeDirs(ts::UserModulesDir());
        ts::WriteFileBytes(ts::UserModulesDir() + L"\\data.xml", "<conf_data><locale>fra</locale></conf_data>");
    }

    void WriteScript(const std::string& text)
    {
        // Replaced whole: the fake reads it at every call.
        std::wstring next = m_script + L".new";
        ASSERT_TRUE(ts::WriteFileBytes(next, text));
        // The fake may have the script open for a moment.
        EXPECT_TRUE(ts::WaitUntil(
            [&] { return ::MoveFileExW(next.c_str(), m_script.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE; }, 5000));
    }
    std::vector<std::wstring> FakeLog() const { return ts::ReadLogLines(m_fakeLog); }

    BoardDriver StartBoard()
    {
        BoardDriver board(Start());
        EXPECT_NE(nullptr, board.WaitForWindow());
        return board;
    }
    // Posted messages are handled in order: once a posted offline notice has shown its box, everything
    // posted before it has been handled.
    bool Barrier(const BoardDriver& board)
    {
        std::wstring offline = LibraryString(L"PeldaySetting_fra.dll", 187);
        const auto shown = MessageBoxes();
        size_t before = std::count(shown.begin(), shown.end(), offline);
        board.PostCommon(kOffline);
        return ts::WaitUntil(
            [&] {
                auto boxes = MessageBoxes();
                return size_t(std::count(boxes.begin(), boxes.end(), offline)) > before;
            },
            10000);
    }

    std::wstring m_script, m_fakeLog, m_browserLog;
};

TEST_F(WindowE2eTest, ToggleBringsTheBoardForwardFromBehindAndClosesItInFront)
{
    BoardDriver board = StartBoard();
    // Another program's window in front, on a thread that answers the activation messages it gets.
    HWND other = nullptr;
    DWORD frontThread = 0;
    HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread front([&] {
        frontThread = ::GetCurrentThreadId();
        other = ::CreateWindowExW(0, L"STATIC", L"in front", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                                  nullptr, nullptr);
        ::SetForegroundWindow(other);
        ::SetEvent(ready);
        MSG msg;
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
            ::DispatchMessageW(&msg);
        }
        ::DestroyWindow(other);
    });
    ::WaitForSingleObject(ready, 5000);
    ::CloseHandle(ready);
    EXPECT_TRUE(ts::WaitUntil([&] { return ::GetForegroundWindow() == other; }, 5000));

    board.PostCommon(kToggle);
    EXPECT_TRUE(ts::WaitUntil([&] { return ::GetForegroundWindow() == board.Window(); }, 10000));
    EXPECT_FALSE(board.Exited());

    board.PostCommon(kToggle);
    EXPECT_TRUE(board.Exited(20000));
    ::PostThreadMessageW(frontThread, WM_QUIT, 0, 0);
    front.join();
    // The board registered for its session's notifications, and left the screen saver on.
    auto log = FakeLog();
    EXPECT_EQ(1u, CountPrefix(log, L"WTSRegisterSessionNotification\t0"));
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(), L"SystemParametersInfo\tSETSCREENSAVEACTIVE\t1\t2"));
}

TEST_F(WindowE2eTest, CloseCodeEndsTheBoard)
{
    BoardDriver board = StartBoard();
    board.PostCommon(kClose);
    EXPECT_TRUE(board.Exited(20000));
    EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(WindowE2eTest, ResolutionChangeClosesWithMessage189ButNotWhileAwayFromTheConsole)
{
    const std::wstring closing = LibraryString(L"PeldaySetting_fra.dll", 189);
    ASSERT_FALSE(closing.empty());
    {
        BoardDriver board = StartBoard();
        board.PostSessionChange(WTS_CONSOLE_DISCONNECT);
        WriteScript("screen 800 600\nconnected 1\n");
        board.PostDisplayChange(32, 800, 600);
        ASSERT_TRUE(Barrier(board));
        EXPECT_FALSE(board.Exited());
        // Back on the console with another screen size.
        board.PostSessionChange(WTS_CONSOLE_CONNECT);
        EXPECT_TRUE(board.Exited(20000));
        auto boxes = MessageBoxes();
        EXPECT_EQ(1, std::count(boxes.begin(), boxes.end(), closing));
    }
    ::DeleteFileW(m_plvLog.c_str());
    WriteScript("screen 1024 768\nconnected 1\n");
    {
        BoardDriver board = StartBoard();
        WriteScript("screen 1280 1024\nconnected 1\n");
        board.PostDisplayChange(32, 1280, 1024);
        EXPECT_TRUE(board.Exited(20000));
        auto boxes = MessageBoxes();
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ(closing, boxes[0]);
        bool errorIcon = false;
        for (const auto& line : PlvLog()) {
            errorIcon |= line.rfind(L"PalvoMessageBox\tPellux Daytide\t0x10\t", 0) == 0;
        }
        EXPECT_TRUE(errorIcon);
    }
}

TEST_F(WindowE2eTest, AsTheScreenSaverTheBoardPutsTheMachineToSleepAndEnds)
{
    HANDLE session = ::CreateEventW(nullptr, TRUE, FALSE, L"Local\\Orvel ScreenSaver0504200");
    ASSERT_NE(nullptr, session);
    // The power scheme sleeps after 600 s; the user has been away 661 s; the first request is refused.
    WriteScript("screen 1024 768\nidle 661\npower_timeout 600\npower_action 2\nexecution_state 0\nsuspend_result 0\n");
    BoardDriver board = StartBoard();
    EXPECT_TRUE(ts::WaitUntil([&] { return CountPrefix(FakeLog(), L"SetSystemPowerState\t1\t0") >= 1; }, 20000));
    ASSERT_TRUE(Barrier(board));
    EXPECT_FALSE(board.Exited());

    WriteScript("screen 1024 768\nidle 661\npower_timeout 600\npower_action 2\nexecution_state 0\nsuspend_result 1\n");
    EXPECT_TRUE(board.Exited(20000));
    EXPECT_GE(CountPrefix(FakeLog(), L"SetSystemPowerState\t1\t0"), 2u);
    ::CloseHandle(session);
}

// Esc ends the board also once a click has given the movie the focus: the movie takes arrows, tabs and
// characters, the dialog keeps Esc.
TEST_F(WindowE2eTest, EscAfterAClickOnTheMovieEndsTheBoard)
{
    BoardDriver board = StartBoard();
    HWND movie = nullptr;
    ASSERT_TRUE(ts::WaitUntil([&] { return (movie = FlashWindow(board.Window())) != nullptr; }, 10000));
    ::PostMessageW(movie, WM_LBUTTONDOWN, MK_LBUTTON, Point(20, 20));
    ::PostMessageW(movie, WM_LBUTTONUP, 0, Point(20, 20));
    ASSERT_TRUE(Barrier(board));
    ::PostMessageW(movie, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    EXPECT_TRUE(board.Exited(20000));
}

// As the screen saver the board ends at the user's first key, click or movement of the mouse, also once its first
// idle check has hidden the cursor and parked it at the corner; the board's own key note to the movie, its own
// moves of the cursor and a mouse that only trembles do not end it, nor does the system's late report of a tremble
// that came after the board had shown the cursor and put it back where the user left it (as on an X display).
TEST_F(WindowE2eTest, AsTheScreenSaverTheBoardEndsAtTheFirstInput)
{
    // Closed on every way out: a session left behind would end the next tests' boards at their keys.
    fw::UniqueHandle session(::CreateEventW(nullptr, TRUE, FALSE, L"Local\\Orvel ScreenSaver0504200"));
    ASSERT_TRUE(session);
    struct Input {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool pointer = false; // the user's hand moved the pointer there before the report
    };
    // Moves from where the cursor is, so that a move the system makes up at the cursor is the same start.
    const std::vector<Input> key = {{WM_KEYDOWN, 'A', 0x001E0001}};
    const std::vector<Input> click = {{WM_LBUTTONDOWN, MK_LBUTTON, Point(0, 0)}};
    const std::vector<Input> moved = {
        {WM_MOUSEMOVE, 0, Point(0, 0)}, {WM_MOUSEMOVE, 0, Point(1, 2)}, {WM_MOUSEMOVE, 0, Point(30, 0)}};
    const std::vector<Input> trembled = {{WM_MOUSEMOVE, 0, Point(0, 0)},
                                         {WM_MOUSEMOVE, 0, Point(1, 2), true},
                                         {WM_MOUSEMOVE, 0, Point(1, 2)},
                                         {WM_MOUSEMOVE, 0, Point(30, 0)}};
    const struct {
        const char* name;
        bool idle;                // the user has been away: the input comes after the first idle check
        std::vector<Input> input; // relative to the cursor for the mouse
    } cases[] = {
        {"a key", false, key},
        {"a click", false, click},
        {"the mouse moved", false, moved},
        {"a key after the idle check", true, key},
        {"a click after the idle check", true, click},
        {"the mouse moved after the idle check", true, moved},
        {"the mouse trembled after the idle check, reported again late", true, trembled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteScript(c.idle ? "screen 1024 768\nconnected 1\nidle 661\n" : "screen 1024 768\nconnected 1\n");
        ASSERT_TRUE(::SetCursorPos(512, 384));
        BoardDriver board = StartBoard();
        HWND movie = nullptr;
        ASSERT_TRUE(ts::WaitUntil([&] { return (movie = FlashWindow(board.Window())) != nullptr; }, 10000));
        POINT cursor = {};
        auto keys = [&] {
            const auto log = FlashLog();
            return size_t(std::count(log.begin(), log.end(), std::wstring(L"Key\tdown\t255")));
        };
        size_t keysBefore = 0;
        auto post = [&](const Input& in) {
            LPARAM at = in.message == WM_KEYDOWN
                            ? in.lParam
                            : Point(cursor.x + GET_X_LPARAM(in.lParam), cursor.y + GET_Y_LPARAM(in.lParam));
            if (in.pointer) {
                // The board reads the cursor when it handles a report, as a hand's reports come after the
                // earlier ones were handled: the flash key behind them shows they were. Of the two notices (the
                // one before the input and this one) the second's key comes after what was posted between them,
                // whether the two share a key or not.
                board.PostCommon(kFlashKey);
                ASSERT_TRUE(ts::WaitUntil([&] { return keys() >= keysBefore + 2; }, 10000));
                POINT screen = {GET_X_LPARAM(at), GET_Y_LPARAM(at)};
                ::ClientToScreen(movie, &screen);
                ::SetCursorPos(screen.x, screen.y);
            }
            ::PostMessageW(movie, in.message, in.wParam, at);
        };
        auto cursorAt = [&] {
            ::GetCursorPos(&cursor);
            ::ScreenToClient(movie, &cursor);
        };
        auto parked = [] {
            POINT at = {};
            return ::GetCursorPos(&at) && at.x == 10 && at.y == 10;
        };
        cursorAt();
        if (c.idle) {
            // The window came up under the pointer; then the idle check parks the cursor (and a board that ends
            // puts it back).
            post({WM_MOUSEMOVE, 0, Point(0, 0)});
            ASSERT_TRUE(ts::WaitUntil(
                [&] { return CountPrefix(FakeLog(), L"GetLastInputInfo\t661") >= 1 && (parked() || board.Exited()); },
                20000));
            cursorAt();
        }
        keysBefore = keys();
        board.PostCommon(kFlashKey);
        for (size_t i = 0; i + 1 < c.input.size(); ++i) {
            post(c.input[i]);
        }
        const bool handled = Barrier(board);
        ASSERT_FALSE(board.Exited()) << "ended before the input";
        ASSERT_TRUE(handled);
        // A tremble of the pointer shows the cursor again, where the user left it.
        const bool trembled = std::any_of(c.input.begin(), c.input.end(), [](const Input& in) { return in.pointer; });
        if (c.idle && !trembled) {
            EXPECT_TRUE(parked());
        }
        if (trembled) {
            POINT at = {};
            ::GetCursorPos(&at);
            EXPECT_EQ(512, at.x);
            EXPECT_EQ(384, at.y);
        }
        post(c.input.back());
        EXPECT_TRUE(board.Exited(20000));
    }
}

// A board started normally is no screen saver, also when a screen-saver launcher's event exists while its first
// input comes: after that launcher has gone, an ordinary key reaches the board and Esc still ends it.
TEST_F(WindowE2eTest, AStartedBoardIsNoScreenSaverWhateverLauncherComesLater)
{
    // A board smaller than the screen, with the pointer beside it: its first input is the one posted here.
    WriteScript("screen 640 480\nconnected 1\n");
    ASSERT_TRUE(::SetCursorPos(900, 700));
    BoardDriver board = StartBoard();
    HWND movie = nullptr;
    ASSERT_TRUE(ts::WaitUntil([&] { return (movie = FlashWindow(board.Window())) != nullptr; }, 10000));
    {
        // Held by this process, as by a launcher that started meanwhile.
        fw::UniqueHandle session(::CreateEventW(nullptr, TRUE, FALSE, L"Local\\Orvel ScreenSaver0504200"));
        ASSERT_TRUE(session);
        ::PostMessageW(movie, WM_MOUSEMOVE, 0, Point(40, 40));
        const bool handled = Barrier(board);
        ASSERT_FALSE(board.Exited()) << "ended at a mouse move";
        ASSERT_TRUE(handled);
    }
    ::PostMessageW(movie, WM_KEYDOWN, 'A', 0x001E0001);
    const bool handled = Barrier(board);
    ASSERT_FALSE(board.Exited()) << "ended at an ordinary key";
    ASSERT_TRUE(handled);
    ::PostMessageW(movie, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    EXPECT_TRUE(board.Exited(20000));
}

TEST_F(WindowE2eTest, F1OpensTheHelpTopicWhenTheHelpFileIsInstalled)
{
    const std::wstring chm = ts::StagedPath(L"Pelday.chm");
    ::DeleteFileW(chm.c_str());
    BoardDriver board = StartBoard();
    const std::wstring display = L"HtmlHelp\t0\t" + chm + L"::/html/T001WHAT.htm\towner";

    board.PostKey(VK_F1);
    ASSERT_TRUE(Barrier(board));
    EXPECT_EQ(0u, CountPrefix(FakeLog(), display));

    ASSERT_TRUE(ts::WriteFileBytes(chm, "ITSF"));
    board.PostKey(VK_F1);
    EXPECT_TRUE(ts::WaitUntil([&] { return CountPrefix(FakeLog(), display) == 1; }, 10000));
    ::DeleteFileW(chm.c_str());
    Close(m_started.back());
    // HTML Help was initialised once at first use; the themed look is on only around the help call.
    EXPECT_EQ(1u, CountPrefix(FakeLog(), L"HtmlHelp\t28\t"));
    auto plv = PlvLog();
    auto on = std::find(plv.begin(), plv.end(), L"EnableLuna\t1\t0");
    ASSERT_NE(plv.end(), on);
    ASSERT_NE(plv.end(), on + 1);
    EXPECT_EQ(L"EnableLuna\t0\t1", *(on + 1));
}

TEST_F(WindowE2eTest, OpenUrlFromTheMovieStartsTheChosenBrowserWithTheQuotedLink)
{
    wt::RegValueGuard choice(HKEY_CURRENT_USER, kChoiceKey, L"");
    wt::RegValueGuard http(HKEY_LOCAL_MACHINE, kHttpCommandKey, L"");
    wt::RegKeyGuard app(HKEY_LOCAL_MACHINE, kAppKey);
    wt::SetString(HKEY_CURRENT_USER, kChoiceKey, L"", L"DaytideE2eBrowser.exe");
    wt::SetString(HKEY_LOCAL_MACHINE, std::wstring(kAppKey) + L"\\shell\\open\\command", L"",
                  L"\"" + wt::TestBrowserExe() + L"\" -e2e \"%1\"");
    wt::SetString(HKEY_LOCAL_MACHINE, kHttpCommandKey, L"", L"\"" + wt::TestBrowserExe() + L"\" -shell \"%1\"");
    const std::string movie = "wait 200\n"
                              "fscommand\t_root\t<arg><msg>openURL</msg><link>C:\\windows\\notepad.exe</link></arg>\n"
                              "fscommand\t_root\t<arg><msg>openURL</msg><link>file:///C:/windows/win.ini</link></arg>\n"
                              "fscommand\t_root\t<arg><msg>openURL</msg><link>HTTP://example.invalid/n?id=7\"x</link>"
                              "</arg>\n";
    ASSERT_TRUE(ts::WriteFileBytes(ts::UserModulesDir() + L"\\main.swf", movie));

    BoardDriver board = StartBoard();
    auto lines = wt::WaitForLaunches(m_browserLog, 1, 20000);
    ASSERT_TRUE(Barrier(board));
    lines = ts::ReadLogLines(m_browserLog);
    ASSERT_EQ(1u, lines.size());
    const std::wstring tail = L" -e2e \"HTTP://example.invalid/n?id=7%22x\"";
    EXPECT_EQ(tail, lines[0].substr(lines[0].size() - std::min(lines[0].size(), tail.size()))) << ts::Utf8(lines[0]);
    Close(m_started.back());

    // Offline every link of the movie shows message 187, and nothing starts.
    ::DeleteFileW(m_browserLog.c_str());
    ::DeleteFileW(m_plvLog.c_str());
    WriteScript("screen 1024 768\nconnected 0\n");
    ASSERT_TRUE(ts::WriteFileBytes(ts::UserModulesDir() + L"\\main.swf", movie));
    [[maybe_unused]] BoardDriver offline = StartBoard();
    const std::wstring notConnected = LibraryString(L"PeldaySetting_fra.dll", 187);
    EXPECT_TRUE(ts::WaitUntil(
        [&] {
            auto boxes = MessageBoxes();
            return std::count(boxes.begin(), boxes.end(), notConnected) == 3;
        },
        20000));
    EXPECT_TRUE(ts::ReadLogLines(m_browserLog).empty());
}

// Any process can post the flash-key notice: a flood of them gives the movie a few keys, not one a notice, and
// the board still answers and closes.
TEST_F(WindowE2eTest, AFloodOfFlashKeyNoticesGivesTheMovieOneKeyForMany)
{
    BoardDriver board = StartBoard();
    HANDLE process = m_started.back();
    const int notices = 50000;
    for (int i = 0; i < notices; ++i) {
        board.PostCommon(kFlashKey);
    }
    ASSERT_TRUE(Barrier(board));
    auto keys = [&] {
        const auto log = FlashLog();
        return size_t(std::count(log.begin(), log.end(), std::wstring(L"Key\tdown\t255")));
    };
    ASSERT_TRUE(ts::WaitUntil([&] { return keys() >= 1; }, 20000));
    // Notices that wait in the queue share a key; how many wait depends on the two programs' pace, so only a
    // share of them is asked for.
    EXPECT_LT(keys(), size_t(notices / 10));
    auto r = Close(process);
    EXPECT_FALSE(r.timedOut);
}

// Any process can post the "browser back" command: while its quit question is open, the commands that the
// question's loop dispatches ask nothing more, and the board goes on answering and closes.
TEST_F(WindowE2eTest, ForgedBrowserBackCommandsAskToQuitOnceAtATime)
{
    // Real boxes, which stay open until answered; the trace shows when everything posted has been handled.
    const std::wstring trace = m_dir / L"trace.log";
    m_extraEnv.push_back(L"PLV_STANDIN_ANSWER=");
    m_extraEnv.push_back(std::wstring(fw::kTraceEnvironment) + L"=" + trace);
    BoardDriver board = StartBoard();
    HANDLE process = m_started.back();
    const int commands = 200;
    for (int i = 0; i < commands; ++i) {
        ASSERT_TRUE(board.PostAppCommand(APPCOMMAND_BROWSER_BACKWARD));
    }
    // Handled after every command before it, inside the open question's loop.
    ASSERT_TRUE(board.PostCommon(kHolidayDownloaded, 7));
    ASSERT_TRUE(ts::WaitUntil(
        [&] {
            const auto entries = ts::TraceTexts(trace, L"module");
            return std::find(entries.begin(), entries.end(), L"CCalendarModule::OnHolidayDownloaded\t7") !=
                   entries.end();
        },
        60000));
    EXPECT_EQ(1u, CountPrefix(PlvLog(), L"MessageBoxDialog\t"));
    const BoardDriver::Probes probes = board.Probe(2000, 1000);
    std::cout << "probes: " << probes.sent << " sent, " << probes.unanswered
              << " unanswered within 1000 ms, the slowest " << probes.longestMs << " ms" << std::endl;
    EXPECT_EQ(0, probes.unanswered);

    // No keeps the board, and the next command asks again.
    HWND box = board.OpenBox();
    ASSERT_NE(nullptr, box);
    ::PostMessageW(box, WM_COMMAND, IDNO, 0);
    EXPECT_TRUE(ts::WaitUntil([&] { return !::IsWindow(box); }, 10000));
    EXPECT_FALSE(board.Exited(200));
    ASSERT_TRUE(board.PostAppCommand(APPCOMMAND_BROWSER_BACKWARD));
    EXPECT_TRUE(ts::WaitUntil([&] { return (box = board.OpenBox()) != nullptr; }, 10000));
    // A close while the question is open ends the question too.
    const ULONGLONG asked = fw::TickCount64();
    auto r = Close(process);
    std::cout << "closed in " << fw::TickCount64() - asked << " ms" << std::endl;
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(2u, CountPrefix(PlvLog(), L"MessageBoxDialog\t"));
}

TEST_F(WindowE2eTest, NoticesPostedByAnyProcessOpenOneBoxAtATime)
{
    // Real boxes, which stay open until answered.
    m_extraEnv.push_back(L"PLV_STANDIN_ANSWER=");
    BoardDriver board = StartBoard();
    HANDLE process = m_started.back();
    for (int i = 0; i < 1000; ++i) {
        switch (i % 4) {
        case 0:
            board.PostCommon(kOffline);
            break;
        case 1:
            board.PostCommon(kScreenSaverLocked);
            break;
        default:
            board.PostCommon(kPodcastStatus, LPARAM(i % 4));
            break;
        }
    }
    // Handled after every notice before it, inside the open box's loop.
    board.PostCommon(kFlashKey);
    ASSERT_TRUE(ts::WaitUntil(
        [&] {
            auto log = FlashLog();
            return std::find(log.begin(), log.end(), L"Key\tup\t255") != log.end();
        },
        60000));
    const std::wstring offline = LibraryString(L"PeldaySetting_fra.dll", 187);
    EXPECT_EQ(std::vector<std::wstring>{offline}, MessageBoxes());
    HWND box = board.OpenBox();
    ASSERT_NE(nullptr, box);
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(ts::WaitUntil([&] { return !::IsWindow(box); }, 10000));

    // The board goes on, and a notice opens a box again.
    board.PostCommon(kScreenSaverLocked);
    EXPECT_TRUE(ts::WaitUntil([&] { return MessageBoxes().size() == 2; }, 10000));
    EXPECT_EQ(LibraryString(L"PeldaySetting_fra.dll", 186), MessageBoxes().back());
    EXPECT_FALSE(board.Exited());
    box = nullptr;
    EXPECT_TRUE(ts::WaitUntil([&] { return (box = board.OpenBox()) != nullptr; }, 10000));
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(ts::WaitUntil([&] { return !::IsWindow(box); }, 10000));
    auto r = Close(process);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0u, r.exitCode);
}

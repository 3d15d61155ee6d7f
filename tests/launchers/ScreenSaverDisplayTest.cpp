// The staged Pelday.scr on an X display, as the system starts it once the user has been away: the pointer
// lies where the user left it, and the system reports the pointer's moves to the board, its own ones too.
#include "tests/launchers/ScreenSaverLaunch.h"
#include "tests/support/BoardDriver.h"
#include "tests/support/E2eFixture.h"
#include "tests/support/WakeupClock.h"
#include "framework/Handles.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The first windows of a prefix on X pay its one-time costs, which a loaded machine stretches.
constexpr DWORD kStartBoundMs = 120000;
// The board's idle check runs every 5 s.
constexpr DWORD kTickBoundMs = 20000;

// Input through the X server, as a person's hand gives it (xdotool, started through Wine's start /unix): Wine
// learns of it only from the server's reports, the pointer's place before it too.
bool XInput(const std::wstring& args)
{
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    const ts::ProcessResult r =
        ts::RunProcess(std::wstring(system) + L"\\start.exe", L"/wait /unix /usr/bin/xdotool " + args, 20000);
    return r.started && !r.timedOut && r.exitCode == 0;
}

POINT CursorNow()
{
    POINT at = {};
    ::GetCursorPos(&at);
    return at;
}

class ScreenSaverOnADisplay : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        m_script = m_dir / L"platform.txt";
        m_fakeLog = m_dir / L"platform.log";
        m_extraEnv = wake::PlatformFakeEnv(m_script, m_fakeLog);
        // A screen saver starts after the user has been away for its delay: the board's first idle check
        // hides the cursor.
        ASSERT_TRUE(ts::WriteFileBytes(m_script, "screensaver_running 1\nidle 661\n"));
    }

    // The idle checks so far, one line of the fake's log each.
    size_t IdleChecks() const
    {
        const auto log = ts::ReadLogLines(m_fakeLog);
        return size_t(std::count(log.begin(), log.end(), std::wstring(L"GetLastInputInfo\t661")));
    }
    // Until the board has run `count` more idle checks than `seen`, or has ended (and runs none); input sent
    // before is handled by then, since a timer's tick comes only when no input waits.
    bool WaitForIdleChecks(const BoardDriver& board, size_t seen, size_t count) const
    {
        return ts::WaitUntil([&] { return IdleChecks() >= seen + count || board.Exited(); },
                             kTickBoundMs * DWORD(count)) &&
               IdleChecks() >= seen + count;
    }

    std::wstring m_script, m_fakeLog;
};

// The board stays up past its first idle check, which hides and parks the cursor, and ends at the user's first
// key, click or movement of the mouse; a mouse that only trembles does not end it.
TEST_F(ScreenSaverOnADisplay, TheBoardStaysUntilTheUserGivesInput)
{
    const struct {
        const char* name;
        std::vector<std::wstring> input; // xdotool's commands; the last one ends the board
    } cases[] = {
        {"a key", {L"key a"}},
        {"a click", {L"click 1"}},
        {"the mouse moved", {L"mousemove_relative 1 2", L"mousemove_relative 30 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Where the user left the pointer.
        ASSERT_TRUE(XInput(L"mousemove 512 384")) << "no xdotool: tools/setup.sh installs it";
        HANDLE launcher = Start(L"/s", Launcher());
        ASSERT_NE(nullptr, launcher);
        std::vector<DWORD> boards;
        ASSERT_TRUE(ts::WaitUntil([&] { return !(boards = BoardProcesses()).empty(); }, kStartBoundMs));
        fw::UniqueHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, boards[0]));
        ASSERT_TRUE(process);
        BoardDriver board(process.get());
        ASSERT_NE(nullptr, board.WaitForWindow(kStartBoundMs));
        const size_t before = IdleChecks();

        // The first idle check parks the cursor at the corner; a person sees the board on, with no pointer, two
        // checks later.
        ASSERT_TRUE(WaitForIdleChecks(board, before, 1)) << "no idle check";
        EXPECT_TRUE(ts::WaitUntil(
            [&] {
                POINT at = CursorNow();
                return at.x == 10 && at.y == 10;
            },
            5000))
            << "the cursor was not parked";
        const bool checked = WaitForIdleChecks(board, before, 3);
        ASSERT_FALSE(board.Exited()) << "ended with no input";
        ASSERT_TRUE(checked) << "no more idle checks";
        EXPECT_EQ(DWORD(WAIT_TIMEOUT), ::WaitForSingleObject(launcher, 0));
        const ts::ClientPixels shown = ts::CaptureClient(board.Window());
        EXPECT_EQ(::GetSystemMetrics(SM_CXSCREEN), shown.width);
        EXPECT_NE(shown.pixels.end(), std::find_if(shown.pixels.begin(), shown.pixels.end(),
                                                   [&](DWORD p) { return p != shown.pixels.front(); }))
            << "the board shows nothing";

        for (size_t i = 0; i < c.input.size(); ++i) {
            const size_t seen = IdleChecks();
            ASSERT_TRUE(XInput(c.input[i]));
            if (i + 1 < c.input.size()) {
                const bool checkedAfter = WaitForIdleChecks(board, seen, 2);
                ASSERT_FALSE(board.Exited()) << "ended before the input";
                ASSERT_TRUE(checkedAfter) << "no idle check after the input";
            }
        }
        EXPECT_TRUE(board.Exited(20000)) << "still up after the input";
        EXPECT_FALSE(ts::WaitProcess(launcher, 20000).timedOut);
    }
}

} // namespace

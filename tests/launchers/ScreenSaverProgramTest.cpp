// The staged Pelday.scr, started as the system starts a screen saver.
#include "tests/support/E2eFixture.h"
#include "framework/Handles.h"
#include "tests/launchers/ScreenSaverLaunch.h"

namespace {
bool EventHeld()
{
    fw::UniqueHandle event(::OpenEventW(SYNCHRONIZE, FALSE, L"Local\\Orvel ScreenSaver0504200"));
    return bool(event);
}

// Wine cannot tell whether a screen saver runs, nor what the power scheme does: the platform fake says it.
class ScreenSaverProgram : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        m_script = m_dir / L"platform.txt";
        m_extraEnv = {L"DAYTIDE_PLATFORM_FAKE=" + ts::PlatformFakeDll(), L"PLATFORM_FAKE_SCRIPT=" + m_script};
        Script("screensaver_running 1\n");
    }
    void Script(const char* text) { ASSERT_TRUE(ts::WriteFileBytes(m_script, text)); }

    std::wstring m_script;
};

// The launcher does its one action before it ends, so its end is the sign that it has done it.
TEST_F(ScreenSaverProgram, PreviewAndTestModeStartNothing)
{
    for (const wchar_t* args : {L"/p 1234", L"/t", L"", L"s"}) {
        ts::ProcessResult r = Run(args, 20000, Launcher());
        ASSERT_TRUE(r.started);
        EXPECT_FALSE(r.timedOut) << args;
        EXPECT_TRUE(BoardProcesses().empty()) << args;
        EXPECT_TRUE(SettingLog().empty()) << args;
    }
}

TEST_F(ScreenSaverProgram, ConfigureStartsTheSettingsProgram)
{
    ts::ProcessResult r = Run(L"/c:1234", 20000, Launcher());
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(ts::WaitUntil([&] { return !SettingLog().empty(); }, 20000));
    EXPECT_TRUE(BoardProcesses().empty());
}

TEST_F(ScreenSaverProgram, ScreenSaverIsTheBoardForItsWholeLife)
{
    HANDLE launcher = Start(L"/s", Launcher());
    ASSERT_TRUE(launcher);
    ASSERT_TRUE(WaitForMovie(30000));
    std::vector<DWORD> boards = BoardProcesses();
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(::WaitForSingleObject(launcher, 0), DWORD(WAIT_TIMEOUT));
    EXPECT_TRUE(EventHeld());

    // A second launcher meanwhile ends at once, without a second board.
    ts::ProcessResult second = Run(L"/s", 20000, Launcher());
    EXPECT_FALSE(second.timedOut);
    EXPECT_EQ(BoardProcesses().size(), 1u);

    fw::UniqueHandle board(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, boards[0]));
    ASSERT_TRUE(board);
    EXPECT_FALSE(Close(board.get(), 30000).timedOut);
    ts::ProcessResult ended = ts::WaitProcess(launcher, 20000);
    EXPECT_FALSE(ended.timedOut);
    EXPECT_FALSE(EventHeld());
}

TEST_F(ScreenSaverProgram, TriedFromTheDisplaySettingsTheBoardStartsAlone)
{
    Script("screensaver_running 0\n");
    ts::ProcessResult r = Run(L"/s", 20000, Launcher());
    EXPECT_FALSE(r.timedOut);
    ASSERT_TRUE(WaitForMovie(30000));
    EXPECT_EQ(BoardProcesses().size(), 1u);
}

TEST_F(ScreenSaverProgram, NothingStartsWhenTheSystemIsAboutToSleep)
{
    // Sleep after 10 minutes on mains power: 12 minutes without input start nothing, 5 minutes the board.
    Script("screensaver_running 1\nac_line 1\npower_timeout 600\npower_action 2\nexecution_state 0\nidle 720\n");
    ts::ProcessResult r = Run(L"/s", 20000, Launcher());
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(BoardProcesses().empty());

    Script("screensaver_running 1\nac_line 1\npower_timeout 600\npower_action 2\nexecution_state 0\nidle 300\n");
    HANDLE launcher = Start(L"/s", Launcher());
    ASSERT_TRUE(WaitForMovie(30000));
    EXPECT_EQ(::WaitForSingleObject(launcher, 0), DWORD(WAIT_TIMEOUT));
}

TEST_F(ScreenSaverProgram, OnlyOneLauncherRuns)
{
    fw::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, L"Local\\Orvel ScreenSaver0504200"));
    ASSERT_TRUE(event);
    ts::ProcessResult r = Run(L"/s", 20000, Launcher());
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(BoardProcesses().empty());
}
} // namespace

// The board's busy state, power events and wake-up alarm, driven from outside as the system and the other
// programs would: the TV program's registry value, the other music program's mutex, power broadcasts and
// the wake-up start.
#include "tests/support/BoardDriver.h"
#include "tests/support/E2eFixture.h"

#include "KavRsStandin.h"

#include "tests/support/WindowTestSupport.h"
#include "tests/support/TraceReader.h"
#include "base/CommonMessage.h"
#include "framework/Handles.h"
#include "framework/Trace.h"

#include <shlwapi.h>
#include <tlhelp32.h>

#include <algorithm>

namespace {

const wchar_t kTvKey[] = L"SOFTWARE\\Tessaly\\TunerViewDigital";
const wchar_t kOrvelKey[] = L"SOFTWARE\\Norvane Corporation\\Orvel";
const wchar_t kTimerKey[] = L"Software\\Norvane Corporation\\Orvel\\Timer";
const wchar_t kStatusServerKey[] = L"CLSID\\{D221A1AA-893F-42BB-A881-60578A49195B}\\LocalServer32";
const wchar_t kSuppressMutex[] = L"Global\\Norvane_Melodane_SuppressLaunching";

bool StatusServerRunning()
{
    fw::UniqueHandle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W e = {sizeof(e)};
    for (BOOL more = ::Process32FirstW(snap.get(), &e); more; more = ::Process32NextW(snap.get(), &e)) {
        if (::lstrcmpiW(e.szExeFile, L"KavRs.exe") == 0) {
            return true;
        }
    }
    return false;
}

class PowerTest : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        m_trace = m_dir / L"trace.log";
        m_script = m_dir / L"platform.txt";
        m_fakeLog = m_dir / L"platform.log";
        m_extraEnv = {std::wstring(fw::kTraceEnvironment) + L"=" + m_trace,
                      L"DAYTIDE_PLATFORM_FAKE=" + ts::PlatformFakeDll(), L"PLATFORM_FAKE_SCRIPT=" + m_script,
                      L"PLATFORM_FAKE_LOG=" + m_fakeLog};
        ASSERT_TRUE(ts::WriteFileBytes(m_script, "screen 1024 768\nconnected 1\n"));
        ASSERT_TRUE(ts::MakeDirs(ts::UserModulesDir()));
        ASSERT_TRUE(
            ts::WriteFileBytes(ts::UserModulesDir() + L"\\data.xml", "<conf_data><locale>gbr</locale></conf_data>"));
    }
    void WriteMovie(const std::string& steps)
    {
        ASSERT_TRUE(ts::WriteFileBytes(ts::UserModulesDir() + L"\\main.swf", "wait 200\n" + steps));
    }
    void AskForStatus() { WriteMovie("fscommand\t_root\t<arg><msg>getSystemStatus</msg></arg>\n"); }

    std::vector<std::wstring> Entries() const { return ts::TraceTexts(m_trace, L"module"); }
    size_t CountEntries(const std::wstring& entry) const
    {
        auto lines = Entries();
        return size_t(std::count(lines.begin(), lines.end(), entry));
    }
    bool WaitForEntries(const std::wstring& entry, size_t count, DWORD timeoutMs = 20000) const
    {
        return ts::WaitUntil([&] { return CountEntries(entry) >= count; }, timeoutMs);
    }
    // The arguments of each call of `label` on the root clip, in order.
    std::vector<std::wstring> Calls(const std::wstring& label) const
    {
        std::vector<std::wstring> calls;
        std::wstring xml;
        for (const auto& line : FlashLog()) {
            auto fields = fw::SplitLogLine(line);
            if (fields.size() == 3 && fields[0] == L"SetVariable") {
                xml = fields[2];
            } else if (fields.size() == 3 && fields[0] == L"TCallLabel" && fields[1] == L"_root" &&
                       fields[2] == label) {
                calls.push_back(xml);
            }
        }
        return calls;
    }
    bool WaitForCalls(const std::wstring& label, const std::vector<std::wstring>& expected) const
    {
        return ts::WaitUntil([&] { return Calls(label) == expected; }, 20000);
    }
    // Everything posted before has been handled (posted messages are handled in order).
    bool Barrier(const BoardDriver& board)
    {
        const std::wstring entry = L"CCalendarModule::OnHolidayDownloaded\t" + std::to_wstring(++m_barriers);
        board.PostCommon(WP_HOLIDAY_DOWNLOADED, m_barriers);
        return WaitForEntries(entry, 1);
    }

    std::wstring m_trace, m_script, m_fakeLog;
    int m_barriers = 1000;
};

TEST_F(PowerTest, TheTvProgramAndTheOtherMusicProgramMakeTheBoardBusyAndBack)
{
    wt::RegValueGuard tvState(HKEY_LOCAL_MACHINE, kTvKey, L"State");
    wt::RegValueGuard notShow(HKEY_CURRENT_USER, kOrvelKey, L"NotShowPSDialog");
    ::SHDeleteValueW(HKEY_CURRENT_USER, kOrvelKey, L"NotShowPSDialog");
    // A TV program already on when the board starts keeps it busy.
    wt::SetDword(HKEY_LOCAL_MACHINE, kTvKey, L"State", 3);
    AskForStatus();
    BoardDriver board(Start());
    ASSERT_NE(nullptr, board.WaitForWindow());
    ASSERT_TRUE(WaitForCalls(L"onPowerSavingMode", {L"true"}));
    HWND notice = nullptr;
    EXPECT_TRUE(ts::WaitUntil([&] { return (notice = board.OpenBox()) != nullptr; }, 20000));
    EXPECT_NE(nullptr, ::GetDlgItem(notice, 1016));

    // The program goes to a state that is not active: the next poll ends the busy state and the notice.
    wt::SetDword(HKEY_LOCAL_MACHINE, kTvKey, L"State", 8);
    ASSERT_TRUE(WaitForCalls(L"onPowerSavingMode", {L"true", L"false"}));
    EXPECT_TRUE(ts::WaitUntil([&] { return !::IsWindow(notice); }, 20000));

    // The other music program's mutex; not shown again once the user said so.
    wt::SetDword(HKEY_CURRENT_USER, kOrvelKey, L"NotShowPSDialog", 1);
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, L"Global\\Norvane_Melodane_SuppressLaunching");
    ASSERT_NE(nullptr, mutex);
    ASSERT_TRUE(WaitForCalls(L"onPowerSavingMode", {L"true", L"false", L"true"}));
    ASSERT_TRUE(Barrier(board));
    EXPECT_EQ(nullptr, board.OpenBox());
    ::CloseHandle(mutex);
    ASSERT_TRUE(WaitForCalls(L"onPowerSavingMode", {L"true", L"false", L"true", L"false"}));
    EXPECT_FALSE(board.Exited());

    // Busy again with the notice open: a close of the main window ends the notice's loop and its own.
    ::SHDeleteValueW(HKEY_CURRENT_USER, kOrvelKey, L"NotShowPSDialog");
    mutex = ::CreateMutexW(nullptr, FALSE, L"Global\\Norvane_Melodane_SuppressLaunching");
    ASSERT_NE(nullptr, mutex);
    EXPECT_TRUE(ts::WaitUntil([&] { return board.OpenBox() != nullptr; }, 20000));
    board.Post(WM_CLOSE);
    auto r = ts::WaitProcess(m_started.back(), 20000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0u, r.exitCode);
    ::CloseHandle(mutex);
}

TEST_F(PowerTest, WithoutAStatusServiceTheBoardStaysUnconnectedAndNotBusy)
{
    // The service is not installed: in this test's own prefix its registration points at no program, and the
    // copy that an earlier board started has ended with that board.
    wt::RegValueGuard server(HKEY_CLASSES_ROOT, kStatusServerKey, L"");
    wt::SetString(HKEY_CLASSES_ROOT, kStatusServerKey, L"", L"\"C:\\no such folder\\KavRs.exe\"");
    ASSERT_TRUE(ts::WaitUntil([] { return !StatusServerRunning(); }, 20000));
    wt::RegValueGuard notShow(HKEY_CURRENT_USER, kOrvelKey, L"NotShowPSDialog");
    wt::SetDword(HKEY_CURRENT_USER, kOrvelKey, L"NotShowPSDialog", 1);
    AskForStatus();
    BoardDriver board(Start());
    ASSERT_NE(nullptr, board.WaitForWindow());
    // The status request is answered without a power-saving call, and the listener reported itself idle.
    ASSERT_TRUE(ts::WaitUntil([&] { return Calls(L"onWakeupTimerStatus").size() == 1; }, 20000));
    EXPECT_TRUE(Calls(L"onPowerSavingMode").empty());
    EXPECT_GE(CountEntries(L"CFlashManager::OnPowerState\t0"), 1u);
    const auto window = ts::TraceTexts(m_trace, L"window");
    EXPECT_NE(window.end(), std::find_if(window.begin(), window.end(), [](const std::wstring& line) {
                  return line.rfind(L"connecting to the status service failed", 0) == 0;
              }));
    EXPECT_FALSE(StatusServerRunning());

    // Another source makes it busy and lets go again: the unconnected listener holds nothing.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, kSuppressMutex);
    ASSERT_NE(nullptr, mutex);
    EXPECT_TRUE(WaitForCalls(L"onPowerSavingMode", {L"true"}));
    ::CloseHandle(mutex);
    EXPECT_TRUE(WaitForCalls(L"onPowerSavingMode", {L"true", L"false"}));
    EXPECT_FALSE(board.Exited());
    Close(m_started.back());
}

TEST_F(PowerTest, ATvProgramThatStartsWhileTheBoardRunsClosesIt)
{
    wt::RegValueGuard tvState(HKEY_LOCAL_MACHINE, kTvKey, L"State");
    wt::SetDword(HKEY_LOCAL_MACHINE, kTvKey, L"State", 8);
    WriteMovie("");
    BoardDriver board(Start());
    ASSERT_NE(nullptr, board.WaitForWindow());
    ASSERT_TRUE(Barrier(board));
    EXPECT_FALSE(board.Exited());
    wt::SetDword(HKEY_LOCAL_MACHINE, kTvKey, L"State", 3);
    EXPECT_TRUE(board.Exited(20000));
    EXPECT_GE(CountEntries(L"CFlashManager::IsTvProgramActive\tclose"), 1u);
}

TEST_F(PowerTest, PowerBroadcastsStopTheMusicAndPauseTheResolutionCheck)
{
    WriteMovie("");
    BoardDriver board(Start());
    ASSERT_NE(nullptr, board.WaitForWindow());
    struct Case {
        WPARAM event;
        std::wstring entry;
    } cases[] = {
        {PBT_APMQUERYSUSPEND, L"CMusicModule::Stop\t1"},
        {PBT_APMRESUMEAUTOMATIC, L"CMusicModule::OnCdChanged\t0"},
        {PBT_APMRESUMECRITICAL, L"CMusicModule::OnCdChanged\t0"},
    };
    for (const auto& c : cases) {
        size_t before = CountEntries(c.entry);
        board.PostPowerBroadcast(c.event);
        EXPECT_TRUE(WaitForEntries(c.entry, before + 1)) << c.event;
    }
    // Right after a resume the resolution check is off; 500 ms after it, a new size closes the board.
    ASSERT_TRUE(ts::WriteFileBytes(m_script, "screen 800 600\nconnected 1\n"));
    board.PostPowerBroadcast(PBT_APMRESUMESUSPEND);
    board.PostDisplayChange(32, 800, 600);
    ASSERT_TRUE(Barrier(board));
    EXPECT_FALSE(board.Exited());
    EXPECT_TRUE(MessageBoxes().empty());
    EXPECT_TRUE(ts::WaitUntil(
        [&] {
            board.PostDisplayChange(32, 800, 600);
            return board.Exited(200);
        },
        20000));
    auto boxes = MessageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(size_t(boxes.size()), size_t(std::count(boxes.begin(), boxes.end(), LanguageString(189))));
}

TEST_F(PowerTest, ASuspendEndsTheScreenSaverUnlessTheBoardAskedForTheSleep)
{
    HANDLE session = ::CreateEventW(nullptr, TRUE, FALSE, L"Local\\Orvel ScreenSaver0504200");
    ASSERT_NE(nullptr, session);
    WriteMovie("");
    BoardDriver board(Start());
    ASSERT_NE(nullptr, board.WaitForWindow());
    board.PostPowerBroadcast(PBT_APMSUSPEND);
    EXPECT_TRUE(board.Exited(20000));
    EXPECT_GE(CountEntries(L"CMusicModule::Stop\t1"), 1u);
    ::CloseHandle(session);

    // Not as the screen saver, a suspend leaves the board running.
    BoardDriver plain(Start());
    ASSERT_NE(nullptr, plain.WaitForWindow());
    plain.PostPowerBroadcast(PBT_APMSUSPEND);
    ASSERT_TRUE(Barrier(plain));
    EXPECT_FALSE(plain.Exited());
    Close(m_started.back());
}

TEST_F(PowerTest, AWakeupAlarmShowsTheAlertOnceAndACloseEndsBothLoops)
{
    WriteMovie("");
    BoardDriver board(Start(L"-WITHMUSIC"));
    ASSERT_NE(nullptr, board.WaitForWindow());
    HWND alert = nullptr;
    ASSERT_TRUE(ts::WaitUntil([&] { return (alert = board.OpenBox()) != nullptr; }, 20000));
    board.PostCommon(WP_WITHMUSIC);
    EXPECT_TRUE(WaitForEntries(L"CMusicModule::StartWakeupMusic", 2));
    ASSERT_TRUE(Barrier(board));
    EXPECT_EQ(1u, CountEntries(L"CWakeupAlertDialog::DoModal"));
    EXPECT_TRUE(::IsWindow(alert));
    // The display is kept on.
    auto fake = ts::ReadLogLines(m_fakeLog);
    EXPECT_NE(fake.end(), std::find(fake.begin(), fake.end(), L"SetThreadExecutionState\t80000002"));

    // The close reaches the main window while the alert's loop runs: both end, and the board with them.
    board.Post(WM_CLOSE);
    auto r = ts::WaitProcess(m_started.back(), 20000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0u, r.exitCode);
}

TEST_F(PowerTest, TheWakeupTimerStatusCarriesTheAlarmTimeAndDays)
{
    wt::RegKeyGuard timer(HKEY_CURRENT_USER, kTimerKey);
    const INT32 time[2] = {6, 45};
    ASSERT_EQ(ERROR_SUCCESS,
              ::SHSetValueW(HKEY_CURRENT_USER, kTimerKey, L"WeekDayTimerProperties", REG_BINARY, time, sizeof(time)));
    for (int d = 1; d <= 7; ++d) {
        // Monday (2) and Friday (6).
        wt::SetDword(HKEY_CURRENT_USER, kTimerKey, L"WeekDayTimerEnable" + std::to_wstring(d), d == 2 || d == 6);
    }
    const std::wstring shortcut = ts::KnownFolder(CSIDL_STARTUP) + L"\\PeldayWakeup.lnk";
    ::DeleteFileW(shortcut.c_str());
    struct Case {
        bool shortcut;
        std::wstring status;
    } cases[] = {
        {false, L"<arg></arg>"},
        {true, L"<arg><wakeup><hours>6</hours><minutes>45</minutes><weeks>34</weeks></wakeup></arg>"},
    };
    for (const auto& c : cases) {
        if (c.shortcut) {
            ASSERT_TRUE(ts::MakeDirs(ts::KnownFolder(CSIDL_STARTUP)));
            ASSERT_TRUE(ts::WriteFileBytes(shortcut, "L"));
        }
        ::DeleteFileW(m_flashLog.c_str());
        AskForStatus();
        HANDLE board = Start();
        EXPECT_TRUE(WaitForCalls(L"onWakeupTimerStatus", {c.status})) << ts::Utf8(c.status);
        Close(board);
    }
    ::DeleteFileW(shortcut.c_str());
}

// A killed board releases nothing of the status service, and COM does not tell the service: whichever
// process started it, the service goes on serving a client that lives and ends once only ended ones hold it.
TEST_F(PowerTest, TheStatusServiceOutlivesAKilledBoardOnlyWhileAnotherClientLives)
{
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    const std::wstring log = m_dir / L"kavrs.log";
    m_extraEnv.push_back(L"KAVRS_STANDIN_LOG=" + log);
    auto count = [&](const std::wstring& prefix, const std::wstring& suffix) {
        size_t n = 0;
        for (const std::wstring& line : ts::ReadLogLines(log)) {
            n += line.rfind(prefix, 0) == 0 && line.size() >= suffix.size() &&
                 line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0;
        }
        return n;
    };
    size_t round = 0;
    for (bool boardFirst : {false, true}) {
        SCOPED_TRACE(boardFirst ? "the board started the service" : "the test started the service");
        ++round;
        ASSERT_TRUE(ts::WaitUntil([] { return !StatusServerRunning(); }, 20000));
        fw::ComPtr<IKavRsStandinControl> control;
        auto takeControl = [&] {
            ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_KavRsStandinControl, nullptr, CLSCTX_LOCAL_SERVER,
                                               IID_IKavRsStandinControl, control.PutVoid()));
            BSTR path = ::SysAllocString(log.c_str());
            EXPECT_EQ(S_OK, control->SetLogFile(path));
            ::SysFreeString(path);
        };
        if (!boardFirst) {
            takeControl();
        }
        BoardDriver board(Start());
        ASSERT_NE(nullptr, board.WaitForWindow());
        ASSERT_TRUE(ts::WaitUntil([&] { return count(L"Advise\t", L"\t0x00000000") == round; }, 20000));
        if (boardFirst) {
            takeControl();
        }
        ASSERT_TRUE(control);
        LONG sinks = 0;
        ASSERT_EQ(S_OK, control->GetSinkCount(&sinks));
        EXPECT_EQ(1, sinks);

        ASSERT_TRUE(::TerminateProcess(m_started.back(), 0xDEAD));
        ASSERT_TRUE(board.Exited(10000));
        // The test's control still holds it: the service stays through many of its liveness checks.
        EXPECT_FALSE(ts::WaitUntil([] { return !StatusServerRunning(); }, 2000));
        EXPECT_EQ(S_OK, control->GetSinkCount(&sinks));
        control.Reset();
        EXPECT_TRUE(ts::WaitUntil([] { return !StatusServerRunning(); }, 20000));
        EXPECT_EQ(round, count(L"Ended\t", L"\tevery client ended"));
    }
    ::CoUninitialize();
}

} // namespace

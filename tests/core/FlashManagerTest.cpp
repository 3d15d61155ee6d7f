#include "core/base/DataFolders.h"
#include "core/FlashManager.h"
#include "framework/WinApp.h"
#include "modules/feeds/PodcastItemList.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class ScopedEnv {
public:
    ScopedEnv(const wchar_t* name, const std::wstring& value) : m_name(name)
    {
        ::SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedEnv() { ::SetEnvironmentVariableW(m_name, nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const wchar_t* m_name;
};

// Message boxes are recorded and answered, never shown.
class RecordingApp : public fw::CWinApp {
public:
    RecordingApp() : CWinApp(L"Pellux Daytide") {}
    int DoMessageBox(const wchar_t* text, UINT type, UINT) override
    {
        boxes.emplace_back(text, type);
        return answer;
    }
    int answer = IDNO;
    std::vector<std::pair<std::wstring, UINT>> boxes;
};

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    return ts::PumpUntil(done, timeoutMs);
}

// The main window in this process, over the registered player stand-in, with the user's folder and the podcast
// folder of the test's own (the feed module cleans its podcast folder at start): what the window's own workers
// post reaches it here.
class FlashManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        testhooks::SetAppDataFolder(m_dir.Path());
        testhooks::SetPodcastFolder(PodcastFolder());
        std::wstring modules = GetModuleDataFolder(true);
        ASSERT_FALSE(modules.empty());
        ASSERT_TRUE(ts::WriteFileBytes(modules + L"\\main.swf", "wait 10\n"));
        m_app.EnableActiveXControls();
        m_window = std::make_unique<CFlashManager>(0, nullptr);
        ASSERT_TRUE(m_window->Create(nullptr));
        m_hwnd = m_window->GetSafeHwnd();
        ASSERT_TRUE(PumpUntil([&] { return !Log().empty(); }, 10000)) << "no movie";
    }
    void TearDown() override
    {
        m_window.reset();
        testhooks::SetPodcastFolder(std::wstring());
        testhooks::SetAppDataFolder(std::wstring());
    }

    std::wstring PodcastFolder() const { return m_dir / L"Podcasts"; }
    std::vector<std::wstring> Log() const { return ts::ReadLogLines(m_log); }
    bool Logged(const std::wstring& line) const
    {
        auto log = Log();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // Posts a code that the window always answers, and runs messages until it has.
    void Drain()
    {
        ASSERT_TRUE(CPostedFlashCalls::Post(m_hwnd, WP_MUSIC_NOTIFY,
                                            std::make_unique<CFlashCall>(L"_root.sync", L"sync", L"")));
        ASSERT_TRUE(PumpUntil([&] { return Logged(L"TCallLabel\t_root.sync\tsync"); }, 10000));
    }

    ts::TempDir m_dir;
    std::wstring m_log = m_dir / L"flash.log";
    ScopedEnv m_logEnv{L"FLASH_STANDIN_LOG", m_log};
    fw::ScopedCoInit m_com;
    RecordingApp m_app;
    std::unique_ptr<CFlashManager> m_window;
    HWND m_hwnd = nullptr;
};

TEST_F(FlashManagerTest, TheFeedModuleStartsInTheTestsOwnPodcastFolder)
{
    EXPECT_TRUE(ts::Exists(PodcastFolder()));
    EXPECT_EQ(PodcastFolder(), GetPodcastFolder(m_window.get()));
}

TEST_F(FlashManagerTest, MusicNotificationsOfThisProcessReachTheMovieOnce)
{
    auto record = std::make_unique<CFlashCall>(L"_root.music", L"onMusicStatusChanged", L"<arg><state>1</state></arg>");
    LPARAM posted = reinterpret_cast<LPARAM>(record.get());
    ASSERT_TRUE(CPostedFlashCalls::Post(m_hwnd, WP_MUSIC_NOTIFY, std::move(record)));
    // The same pointer once more, as a stray repost would carry it: by then it is no longer in flight.
    ::PostMessageW(m_hwnd, g_commonMessage, WP_MUSIC_NOTIFY, posted);
    Drain();
    auto log = Log();
    std::vector<std::wstring> calls;
    for (const auto& line : log) {
        if (line.rfind(L"SetVariable\t", 0) == 0 || line.rfind(L"TCallLabel\t", 0) == 0) {
            calls.push_back(line);
        }
    }
    std::vector<std::wstring> expected = {
        L"SetVariable\t_root.music.inParam\t<arg><state>1</state></arg>",
        L"TCallLabel\t_root.music\tonMusicStatusChanged",
        L"SetVariable\t_root.sync.inParam\t",
        L"TCallLabel\t_root.sync\tsync",
    };
    EXPECT_EQ(expected, calls);
    EXPECT_EQ(0u, CPostedFlashCalls::InFlightCount());
}

TEST_F(FlashManagerTest, DeleteConfirmationDeletesOnYesOnlyAndFreesThePathEitherWay)
{
    std::wstring file = m_dir / L"podcast.mp3";
    for (int answer : {IDNO, IDYES}) {
        ASSERT_TRUE(ts::WriteFileBytes(file, "audio"));
        m_app.answer = answer;
        m_app.boxes.clear();
        ASSERT_TRUE(CPostedPaths::Post(m_hwnd, WP_DELETE_FILE_CONFIRM, std::make_unique<std::wstring>(file)));
        Drain();
        ASSERT_EQ(1u, m_app.boxes.size());
        EXPECT_EQ(L"delete text", m_app.boxes[0].first);
        EXPECT_EQ(UINT(MB_YESNO | MB_ICONEXCLAMATION), m_app.boxes[0].second);
        EXPECT_EQ(answer == IDNO, ts::Exists(file)) << answer;
        EXPECT_EQ(0u, CPostedPaths::InFlightCount());
    }
}

TEST_F(FlashManagerTest, RecordsArrivingAfterCloseAreNotPassedOnButFreedWithTheWindow)
{
    ::PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(CPostedFlashCalls::Post(m_hwnd, WP_MUSIC_NOTIFY,
                                        std::make_unique<CFlashCall>(L"_root.late", L"onLate", L"<arg/>")));
    ASSERT_TRUE(CPostedPaths::Post(m_hwnd, WP_DELETE_FILE_CONFIRM, std::make_unique<std::wstring>(m_dir / L"x")));
    ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(m_hwnd); }, 10000));
    // Both records were posted before this sentinel: once it is out of the queue, they have been seen.
    ASSERT_TRUE(ts::PumpPosted());
    for (const auto& line : Log()) {
        EXPECT_EQ(std::wstring::npos, line.find(L"_root.late")) << ts::Utf8(line);
    }
    EXPECT_TRUE(m_app.boxes.empty());
    m_window.reset();
    EXPECT_EQ(0u, CPostedFlashCalls::InFlightCount());
    EXPECT_EQ(0u, CPostedPaths::InFlightCount());
}

} // namespace

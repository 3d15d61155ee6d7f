#include "base/DataFolders.h"
#include "core/FlashManager.h"
#include "framework/WinApp.h"
#include "modules/feeds/PodcastItemList.h"

#include "FlashManagerFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class FlashManagerTest : public FlashManagerFixture {};

TEST_F(FlashManagerTest, TheFeedModuleStartsInTheTestsOwnPodcastFolder)
{
    EXPECT_TRUE(ts::Exists(PodcastFolder()));
    EXPECT_EQ(PodcastFolder(), GetPodcastFolder(m_window.get()));
}

TEST_F(FlashManagerTest, MusicNotificationsOfThisProcessReachTheMovieOnce)
{
    // The address is taken while the record is still owned here; after the move the pointer in
    // record is null.
    auto record = std::make_unique<CFlashCall>(L"_root.music", L"onMusicStatusChanged", L"<arg><state>1</state></arg>");
    LPARAM posted = reinterpret_cast<LPARAM>(record.get());
    ASSERT_TRUE(CPostedFlashCalls::Post(m_hwnd, WP_MUSIC_NOTIFY, std::move(record)));
    // The same pointer once more, as a stray repost would carry it: by then it is no longer in flight.
    ::PostMessageW(m_hwnd, g_commonMessage, WP_MUSIC_NOTIFY, posted);
    // The sync record is queued behind both messages, so its line in the log shows that they have
    // been handled.
    Drain();
    auto log = Log();
    std::vector<std::wstring> calls;
    // The log also holds lines from the start of the movie; only variables and label calls are
    // compared.
    for (const auto& line : log) {
        if (line.rfind(L"SetVariable\t", 0) == 0 || line.rfind(L"TCallLabel\t", 0) == 0) {
            calls.push_back(line);
        }
    }
    // The parameter is set before the label is called, and the music pair appears once although
    // its pointer was posted twice.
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
    // The file is written anew in each round, and the answer is set before the path is posted,
    // because the box is answered while Drain runs messages.
    for (int answer : {IDNO, IDYES}) {
        ASSERT_TRUE(ts::WriteFileBytes(file, "audio"));
        m_app.answer = answer;
        m_app.boxes.clear();
        ASSERT_TRUE(CPostedPaths::Post(m_hwnd, WP_DELETE_FILE_CONFIRM, std::make_unique<std::wstring>(file)));
        Drain();
        ASSERT_EQ(1u, m_app.boxes.size());
        EXPECT_EQ(L"delete text", m_app.boxes[0].first);
        EXPECT_EQ(UINT(MB_YESNO | MB_ICONEXCLAMATION), m_app.boxes[0].second);
        // After IDNO the file must exist, after IDYES it must be gone.
        EXPECT_EQ(answer == IDNO, ts::Exists(file)) << answer;
        EXPECT_EQ(0u, CPostedPaths::InFlightCount());
    }
}

// The modules' message windows on this thread (their class has the modules' background brush).
size_t ModuleWindows()
{
    size_t count = 0;
    HWND window = nullptr;
    // The last window found is passed back as the place to continue from; null starts at the first
    // one and also ends the loop.
    while ((window = ::FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr)) != nullptr) {
        if (::GetWindowThreadProcessId(window, nullptr) == ::GetCurrentThreadId() &&
            ::GetClassLongPtrW(window, GCLP_HBRBACKGROUND) == 16) {
            ++count;
        }
    }
    return count;
}

TEST_F(FlashManagerTest, CloseDestroysTheFeedAndPhotoModulesWindows)
{
    // Without windows to begin with, the count of 0 after the close would prove nothing.
    EXPECT_GE(ModuleWindows(), 2u);
    ::PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(m_hwnd); }, 10000));
    EXPECT_EQ(0u, ModuleWindows());
}

TEST_F(FlashManagerTest, RecordsArrivingAfterCloseAreNotPassedOnButFreedWithTheWindow)
{
    ::PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
    // Both records are queued behind WM_CLOSE, so the close is taken from the queue first.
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
    // The window object has to go before the counts are read, as records may stay in flight until
    // then. The reset in TearDown then finds nothing left to destroy.
    m_window.reset();
    EXPECT_EQ(0u, CPostedFlashCalls::InFlightCount());
    EXPECT_EQ(0u, CPostedPaths::InFlightCount());
}

} // namespace

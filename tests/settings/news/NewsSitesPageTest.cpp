// The news sites page on its own template while it reads what comes from outside: an OPML file being imported
// and a queue of feeds (arf.dat) that another program still holds. The page answers meanwhile (a user's
// question to its list is answered from another thread), takes what was read when it is ready, and a page that
// closes or saves meanwhile neither waits for the reading nor loses the list.
#include "settings/news/CWRSSModule_Register.h"

#include "tests/support/MutexHolder.h"
#include "tests/support/TestSupport.h"
#include "base/DataFolders.h"
#include "base/changes/ChangeFiles.h"
#include "framework/Handles.h"
#include "framework/WinApp.h"
#include "framework/Worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

std::string Opml(const std::string& body)
{
    return "<opml version=\"1.0\"><head><title>Mine</title></head><body>" + body + "</body></opml>";
}

std::string Outline(const std::string& url, const std::string& title)
{
    return "<outline type=\"rss\" text=\"" + title + "\" title=\"" + title + "\" xmlUrl=\"" + url + "\"/>";
}

std::string Sites(const std::string& host, int from, int to)
{
    std::string body;
    for (int i = from; i < to; ++i) {
        body += Outline("http://" + host + "/" + std::to_string(i), host + " " + std::to_string(i));
    }
    return body;
}

class TestSitesPage : public CCWRSSModule_Register {
public:
    TestSitesPage() : CCWRSSModule_Register(nullptr, nullptr, nullptr, nullptr) {}
    std::wstring importFile;

protected:
    std::wstring ChooseImportFile() override { return importFile; }
};

// What a user asks of the page from outside its thread while it reads: whether the list answered, and what
// the list and the Import button showed then.
struct Question {
    std::atomic<bool> answered{false};
    std::atomic<int> count{-1};
    std::atomic<bool> importEnabled{true};
    std::wstring note;

    void Ask(HWND page)
    {
        DWORD_PTR n = 0;
        // The only bound here: a page whose thread is free answers at once.
        answered = ::SendMessageTimeoutW(::GetDlgItem(page, CCWRSSModule_Register::kSiteList), LB_GETCOUNT, 0, 0,
                                         SMTO_NORMAL, 10000, &n) != 0;
        count = int(n);
        importEnabled = ::IsWindowEnabled(::GetDlgItem(page, CCWRSSModule_Register::kImportButton)) != FALSE;
        wchar_t text[256] = {};
        if (::SendMessageTimeoutW(::GetDlgItem(page, CCWRSSModule_Register::kOrderNote), WM_GETTEXT, ARRAYSIZE(text),
                                  LPARAM(text), SMTO_NORMAL, 10000, &n)) {
            note = text;
        }
    }
};

class NewsSitesPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        testhooks::SetAppDataFolder(m_dir.Path());
        m_cache = GetChannelCacheFolder(true);
        ASSERT_FALSE(m_cache.empty());
        m_parent = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, m_parent);
        m_parentWnd.SubclassWindow(m_parent);
        m_entered.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        m_release.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    }
    void TearDown() override
    {
        Close();
        ::SetEvent(m_release.get());
        testhooks::SetImportReadHook(nullptr);
        m_parentWnd.UnsubclassWindow();
        ::DestroyWindow(m_parent);
        testhooks::SetAppDataFolder(std::wstring());
    }
    void Open(const std::string& opml)
    {
        ASSERT_TRUE(ts::WriteFileBytes(Channels(), opml));
        ASSERT_EQ(1, m_page.CreatePage(L"RSS", RECT{0, 0, 400, 360}, &m_parentWnd));
        ASSERT_TRUE(m_page.LoadSettings());
    }
    void Close()
    {
        if (m_page.GetSafeHwnd()) {
            m_page.DestroyWindow();
        }
    }
    // Imports hold at their start until the test lets them go.
    void HoldImports()
    {
        testhooks::SetImportReadHook([this] {
            ::SetEvent(m_entered.get());
            ::WaitForSingleObject(m_release.get(), 20000);
        });
    }
    // The user's question once the import holds, then the import let go.
    std::thread AskWhileImportHolds(Question& question)
    {
        const HWND page = m_page.GetSafeHwnd();
        return std::thread([this, page, &question] {
            if (::WaitForSingleObject(m_entered.get(), 20000) == WAIT_OBJECT_0) {
                question.Ask(page);
            }
            ::SetEvent(m_release.get());
        });
    }
    void Click(int id) { ::SendMessageW(::GetDlgItem(m_page.GetSafeHwnd(), id), BM_CLICK, 0, 0); }
    std::wstring WindowText(int id) const
    {
        wchar_t text[256] = {};
        ::GetWindowTextW(::GetDlgItem(m_page.GetSafeHwnd(), id), text, ARRAYSIZE(text));
        return text;
    }
    int Count() const { return int(::SendMessageW(::GetDlgItem(m_page.GetSafeHwnd(), 1001), LB_GETCOUNT, 0, 0)); }
    std::wstring Channels() const { return m_cache + L"\\channels.opml"; }
    std::vector<std::wstring> StoredUrls() const
    {
        ChannelRecords stored;
        std::vector<std::wstring> garbage;
        std::vector<std::wstring> urls;
        if (ReadStoredChannels(m_cache, stored, garbage)) {
            for (const auto& site : stored) {
                urls.push_back(site->xmlUrl);
            }
        }
        return urls;
    }
    static void WriteQueue(int from, int to)
    {
        std::vector<AddedFeed> feeds;
        for (int i = from; i < to; ++i) {
            const std::string url = "http://queued.example/" + std::to_string(i);
            feeds.push_back({std::u16string(url.begin(), url.end()), u"Queued"});
        }
        const ByteBuffer bytes = EncodeAddedFeeds(feeds);
        ASSERT_TRUE(ts::WriteFileBytes(GetAddedFeedsPath(), std::string(bytes.begin(), bytes.end())));
    }

    fw::ScopedCoInit m_com;
    ts::TempDir m_dir;
    std::wstring m_cache;
    HWND m_parent = nullptr;
    fw::CWnd m_parentWnd;
    TestSitesPage m_page;
    fw::UniqueHandle m_entered;
    fw::UniqueHandle m_release;
};

TEST_F(NewsSitesPageTest, AnswersWhileAnImportIsReadAndListsItsFeedsWhenDone)
{
    Open(Opml(Sites("stored.example", 0, 3)));
    const std::wstring file = m_dir / L"import.opml";
    ASSERT_TRUE(ts::WriteFileBytes(file, Opml(Sites("new.example", 0, 5) + Outline("http://stored.example/1", "dup"))));
    m_page.importFile = file;
    const std::wstring orderNote = WindowText(CCWRSSModule_Register::kOrderNote);
    HoldImports();
    Question question;
    std::thread user = AskWhileImportHolds(question);
    Click(CCWRSSModule_Register::kImportButton);
    EXPECT_TRUE(ts::PumpUntil([&] { return Count() == 8; }, 30000));
    user.join();

    EXPECT_TRUE(question.answered) << "the page did not answer while the file was read";
    EXPECT_EQ(3, question.count.load());
    EXPECT_FALSE(question.importEnabled) << "a second import could start beside the first";
    EXPECT_EQ(fw::LoadResString(kImportReadingString), question.note);
    EXPECT_TRUE(ts::PumpUntil([&] { return ::IsWindowEnabled(m_page.GetDlgItem(1004)) != FALSE; }, 10000));
    EXPECT_EQ(orderNote, WindowText(CCWRSSModule_Register::kOrderNote));
    EXPECT_FALSE(orderNote.empty());
    // After the first site, which loading selected, in the file's order; the one listed already not twice.
    const auto& sites = m_page.Sites();
    ASSERT_EQ(8u, sites.size());
    EXPECT_EQ(L"http://stored.example/0", sites[0]->xmlUrl);
    EXPECT_EQ(L"http://new.example/0", sites[1]->xmlUrl);
    EXPECT_EQ(L"http://new.example/4", sites[5]->xmlUrl);
    EXPECT_EQ(L"http://stored.example/1", sites[6]->xmlUrl);
    EXPECT_TRUE(m_page.IsModified());
}

// OK or Cancel while the file is read: the dialog saves what the list shows and closes at once; the import
// runs out alone and changes nothing after.
TEST_F(NewsSitesPageTest, SavingOrClosingWhileAnImportIsReadKeepsTheListAsShown)
{
    Open(Opml(Sites("stored.example", 0, 3)));
    const std::wstring file = m_dir / L"import.opml";
    ASSERT_TRUE(ts::WriteFileBytes(file, Opml(Sites("new.example", 0, 5))));
    m_page.importFile = file;
    const int workers = fw::LiveWorkerCount();
    HoldImports();
    Click(CCWRSSModule_Register::kImportButton);
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(m_entered.get(), 20000));
    m_page.Apply();
    Close();
    ::SetEvent(m_release.get());
    EXPECT_TRUE(ts::PumpUntil([&] { return fw::LiveWorkerCount() == workers; }, 30000));
    ts::PumpPosted();
    EXPECT_EQ(
        (std::vector<std::wstring>{L"http://stored.example/0", L"http://stored.example/1", L"http://stored.example/2"}),
        StoredUrls());
}

// Another program (a registration) holds the queue while the dialog is told of a feed; the queue it leaves is
// a large one, of far more feeds than the list takes.
TEST_F(NewsSitesPageTest, AnswersWhileAnotherProgramHoldsTheQueueAndTakesItsFeedsAfterwards)
{
    Open(Opml(Sites("stored.example", 0, 45)));
    ts::MutexHolder registration(kAddedFeedsMutexName);
    ASSERT_TRUE(registration.Held());
    WriteQueue(0, 20000);
    Question question;
    std::thread user([&] {
        question.Ask(m_page.GetSafeHwnd());
        registration.Release();
    });
    m_page.AddQueuedFeeds();
    EXPECT_TRUE(ts::PumpUntil([&] { return Count() == 50; }, 60000));
    user.join();

    EXPECT_TRUE(question.answered) << "the page did not answer while the queue was held";
    EXPECT_EQ(45, question.count.load());
    EXPECT_FALSE(ts::Exists(GetAddedFeedsPath()));
    EXPECT_EQ(L"http://queued.example/4", m_page.Sites()[49]->xmlUrl);
    EXPECT_FALSE(m_page.IsModified()) << "queued feeds are stored already";
}

// OK after the queue was taken but before the page heard back: the saved list holds the queued feeds, which
// are in channels.opml already and would otherwise be dropped from it.
TEST_F(NewsSitesPageTest, SavingJustAfterTheQueueWasTakenKeepsTheQueuedFeeds)
{
    Open(Opml(Sites("stored.example", 0, 2)));
    m_page.MoveItem(0, false);
    // A registration stores its feed, then queues it.
    ASSERT_TRUE(ts::WriteFileBytes(Channels(),
                                   Opml(Sites("stored.example", 0, 2) + Outline("http://queued.example/0", "Queued"))));
    WriteQueue(0, 1);
    m_page.AddQueuedFeeds();
    ASSERT_TRUE(ts::WaitUntil([] { return !ts::Exists(GetAddedFeedsPath()); }, 30000));
    ASSERT_TRUE(m_page.IsModified());
    ASSERT_TRUE(m_page.Apply());
    const auto urls = StoredUrls();
    EXPECT_NE(urls.end(), std::find(urls.begin(), urls.end(), L"http://queued.example/0"));
}

} // namespace

// The news sites page on its own template while it reads what comes from outside: an OPML file being imported
// and a queue of feeds (arf.dat) that another program still holds. The page answers meanwhile (a user's
// question to its list is answered from another thread), takes what was read when it is ready, and a page that
// closes or saves meanwhile neither waits for the reading nor loses the list. Then the list's own buttons:
// Delete, Edit, Up and Down on every kind of line, and the fifty sites the list holds at most.
#include "settings/news/CWRSSModule_Register.h"

#include "settings/OrvelSettingApp.h"
#include "settings/news/FeedCheck.h"
#include "tests/settings/SettingTestSupport.h"
#include "tests/support/MutexHolder.h"
#include "tests/support/TestSupport.h"
#include "base/DataFolders.h"
#include "base/changes/ChangeFiles.h"
#include "framework/Handles.h"
#include "framework/WinApp.h"
#include "framework/Worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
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

using Page = CCWRSSModule_Register;

HWND ListOf(const Page& page)
{
    return ::GetDlgItem(page.GetSafeHwnd(), Page::kSiteList);
}
// A click on a line of the page's list; -1 leaves none selected.
void SelectLine(Page& page, int index)
{
    ::SendMessageW(ListOf(page), LB_SETCURSEL, WPARAM(index), 0);
    ::SendMessageW(page.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(Page::kSiteList, LBN_SELCHANGE), LPARAM(ListOf(page)));
}
// The button's command as the button sends it, whether the button is on or not.
void Command(Page& page, int id)
{
    HWND button = ::GetDlgItem(page.GetSafeHwnd(), id);
    ::SendMessageW(page.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(button));
}
// Which of Delete, Edit, Up and Down are on.
std::vector<bool> ListButtons(const Page& page)
{
    std::vector<bool> on;
    for (int id : {Page::kDeleteButton, Page::kEditButton, Page::kUpButton, Page::kDownButton}) {
        on.push_back(::IsWindowEnabled(::GetDlgItem(page.GetSafeHwnd(), id)) != FALSE);
    }
    return on;
}
// The listed sites by their number ("http://<host>/<n>"), in list order.
std::vector<int> Order(const Page& page)
{
    std::vector<int> order;
    for (const auto& site : page.Sites()) {
        order.push_back(_wtoi(site->xmlUrl.substr(site->xmlUrl.rfind(L'/') + 1).c_str()));
    }
    return order;
}
// The lines the list shows at once, and whether the selected one is among them.
int LinesInSight(const Page& page)
{
    RECT client = {};
    ::GetClientRect(ListOf(page), &client);
    return int(client.bottom / ::SendMessageW(ListOf(page), LB_GETITEMHEIGHT, 0, 0));
}
bool SelectionInSight(const Page& page)
{
    const int top = int(::SendMessageW(ListOf(page), LB_GETTOPINDEX, 0, 0));
    return page.Selection() >= top && page.Selection() < top + LinesInSight(page);
}
// The edit-name dialog while it is up (a window of this thread).
BOOL CALLBACK FindEditDialogWindow(HWND window, LPARAM found)
{
    if (::IsWindowVisible(window) && std::wstring(fw::CWnd::RuntimeClassNameOf(window)) == L"CRSSEditDialog") {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}
HWND FindEditDialog()
{
    HWND found = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), FindEditDialogWindow, LPARAM(&found));
    return found;
}

class NewsSitesPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        Answer(L"1");
        ::SetEnvironmentVariableW(L"PLV_STANDIN_LOG", m_log.c_str());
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
        ::SetEnvironmentVariableW(L"PLV_STANDIN_ANSWER", nullptr);
        ::SetEnvironmentVariableW(L"PLV_STANDIN_LOG", nullptr);
    }
    // The button that the UI library's message boxes answer with.
    static void Answer(const wchar_t* button) { ::SetEnvironmentVariableW(L"PLV_STANDIN_ANSWER", button); }
    std::vector<std::wstring> Boxes() const { return LoggedMessageBoxes(m_log); }
    // The page opened on this channel list (none written when empty), once it has taken what the queue held.
    void Open(CCWRSSModule_Register& page, const std::string& opml)
    {
        if (!opml.empty()) {
            ASSERT_TRUE(ts::WriteFileBytes(Channels(), opml));
        }
        ASSERT_EQ(1, page.CreatePage(L"RSS", RECT{0, 0, 400, 360}, &m_parentWnd));
        ASSERT_TRUE(page.LoadSettings());
        ASSERT_TRUE(ts::PumpUntil([&] { return !page.TakingQueue(); }, 40000));
    }
    void Open(const std::string& opml) { Open(m_page, opml); }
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
    // The stored channels in file order as "<url>|<title>", or their URLs only.
    std::vector<std::wstring> StoredSites(bool titles = true) const
    {
        ChannelRecords stored;
        std::vector<std::wstring> garbage;
        std::vector<std::wstring> sites;
        if (ReadStoredChannels(m_cache, stored, garbage)) {
            for (const auto& site : stored) {
                sites.push_back(titles ? site->xmlUrl + L"|" + site->title : site->xmlUrl);
            }
        }
        return sites;
    }
    std::vector<std::wstring> StoredUrls() const { return StoredSites(false); }
    // The stored sites by their number ("http://<host>/<n>"), in file order.
    std::vector<int> StoredOrder() const
    {
        std::vector<int> order;
        for (const auto& url : StoredUrls()) {
            order.push_back(_wtoi(url.substr(url.rfind(L'/') + 1).c_str()));
        }
        return order;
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

    COrvelSettingApp m_app;
    fw::ScopedCoInit m_com;
    ts::TempDir m_dir;
    const std::wstring m_log = m_dir / L"plv.log";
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
    // The user hears which queued feeds the full list left out.
    const auto boxes = Boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(0u, boxes[0].find(L"0x30 " + fw::LoadResString(kQueueLeftOutString) + L"\r\nQueued\r\n"));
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

// Up and Down: the site swaps with its neighbour and stays selected and in sight (the list scrolls when it moves
// below the lines in sight), and OK saves the new order. A move and back is no change.
TEST_F(NewsSitesPageTest, UpAndDownMoveTheSelectedSiteWhichStaysSelectedAndInSight)
{
    const int kLastInSight = -2;
    const struct {
        int sites;
        int select;
        int button;
    } moves[] = {
        {4, 0, Page::kDownButton},
        {4, 1, Page::kUpButton},
        {4, 3, Page::kUpButton},
        {4, 2, Page::kDownButton},
        {40, kLastInSight, Page::kDownButton},
    };
    for (const auto& move : moves) {
        TestSitesPage page;
        ASSERT_NO_FATAL_FAILURE(Open(page, Opml(Sites("stored.example", 0, move.sites))));
        const int from = move.select == kLastInSight ? LinesInSight(page) - 1 : move.select;
        if (move.select == kLastInSight) {
            ASSERT_GT(move.sites, from + 1) << "the long list has lines out of sight";
        }
        const int to = move.button == Page::kUpButton ? from - 1 : from + 1;
        std::vector<int> order(size_t(move.sites));
        for (int i = 0; i < move.sites; ++i) {
            order[size_t(i)] = i;
        }
        std::swap(order[size_t(from)], order[size_t(to)]);
        const std::string what = std::to_string(from) + (move.button == Page::kUpButton ? " up" : " down");

        SelectLine(page, from);
        Command(page, move.button);
        EXPECT_EQ(order, Order(page)) << what;
        EXPECT_EQ(to, page.Selection()) << what;
        EXPECT_TRUE(SelectionInSight(page)) << what;
        EXPECT_EQ((std::vector<bool>{true, true, to > 0, to < move.sites - 1}), ListButtons(page)) << what;
        EXPECT_TRUE(page.IsModified()) << what;
        Command(page, move.button == Page::kUpButton ? Page::kDownButton : Page::kUpButton);
        EXPECT_EQ(from, page.Selection()) << what;
        EXPECT_FALSE(page.IsModified()) << what << " and back";
        Command(page, move.button);
        ASSERT_TRUE(page.Apply()) << what;
        EXPECT_EQ(order, StoredOrder()) << what;
        page.DestroyWindow();
    }
}

// What each line allows: nothing selected, the first, a middle and the last line, and the only one. A command
// whose button is off (Up on the first line, Down on the last, any without a selection) changes nothing.
TEST_F(NewsSitesPageTest, TheListsButtonsFollowTheSelectedLineAndAnOffOneChangesNothing)
{
    const struct {
        int sites;
        int select;
        std::vector<bool> on; // Delete, Edit, Up, Down
    } lines[] = {
        {3, -1, {false, false, false, false}}, {3, 0, {true, true, false, true}},  {3, 1, {true, true, true, true}},
        {3, 2, {true, true, true, false}},     {1, 0, {true, true, false, false}},
    };
    for (const auto& line : lines) {
        TestSitesPage page;
        ASSERT_NO_FATAL_FAILURE(Open(page, Opml(Sites("stored.example", 0, line.sites))));
        const std::vector<int> order = Order(page);
        const std::string what = std::to_string(line.select) + " of " + std::to_string(line.sites);
        SelectLine(page, line.select);
        EXPECT_EQ(line.on, ListButtons(page)) << what;
        bool editOpened = false;
        const int off[] = {Page::kEditButton, Page::kUpButton, Page::kDownButton};
        for (size_t i = 0; i < 3; ++i) {
            if (line.on[i + 1]) {
                continue;
            }
            ModalSteps::Run(
                [&] {
                    Command(page, off[i]);
                    return INT_PTR(0);
                },
                {[&] {
                    if (HWND edit = FindEditDialog()) {
                        editOpened = true;
                        ::PostMessageW(edit, WM_COMMAND, IDCANCEL, 0);
                    }
                    return true;
                }});
            EXPECT_EQ(order, Order(page)) << what;
            EXPECT_EQ(line.select, page.Selection()) << what;
        }
        EXPECT_FALSE(editOpened) << what;
        EXPECT_FALSE(page.IsModified()) << what;
        page.DestroyWindow();
    }
}

// Delete asks first (Yes or No) and removes the selected site, the list then with no selection and OK saving the
// rest in order; No, or no selection, leaves the list as it was.
TEST_F(NewsSitesPageTest, DeleteAsksThenRemovesTheSelectedSiteAndOkSavesTheRest)
{
    const struct {
        int sites;
        int select;
        const wchar_t* answer;
        std::vector<int> left;
    } cases[] = {
        {3, 1, L"6", {0, 2}}, {3, 0, L"6", {1, 2}},    {3, 2, L"6", {0, 1}},
        {1, 0, L"6", {}},     {3, 1, L"7", {0, 1, 2}}, {3, -1, L"6", {0, 1, 2}},
    };
    for (const auto& c : cases) {
        TestSitesPage page;
        ASSERT_NO_FATAL_FAILURE(Open(page, Opml(Sites("stored.example", 0, c.sites))));
        const std::string what = std::to_string(c.select) + " of " + std::to_string(c.sites) +
                                 (std::wstring(c.answer) == L"6" ? " yes" : " no");
        const size_t boxes = Boxes().size();
        SelectLine(page, c.select);
        Answer(c.answer);
        Command(page, Page::kDeleteButton);
        Answer(L"1");
        const auto shown = Boxes();
        ASSERT_EQ(boxes + 1, shown.size()) << what;
        EXPECT_EQ(L"0x34 " + fw::LoadResString(kDeleteAskString), shown.back()) << what;
        EXPECT_EQ(c.left, Order(page)) << what;
        const bool deleted = c.left.size() < size_t(c.sites);
        EXPECT_EQ(deleted ? -1 : c.select, page.Selection()) << what;
        if (deleted) {
            EXPECT_EQ((std::vector<bool>{false, false, false, false}), ListButtons(page)) << what;
        }
        EXPECT_EQ(deleted, page.IsModified()) << what;
        ASSERT_TRUE(page.Apply()) << what;
        EXPECT_EQ(c.left, StoredOrder()) << what;
        page.DestroyWindow();
    }
}

// Edit renames the selected site through the edit-name dialog; the line stays selected, and OK saves the name.
// Cancel, or the same name, is no change.
TEST_F(NewsSitesPageTest, EditRenamesTheSelectedSiteWhichStaysSelected)
{
    const struct {
        int select;
        const wchar_t* typed;
        int button;
        std::vector<std::wstring> titles;
    } cases[] = {
        {1, L"Renamed", IDOK, {L"stored.example 0", L"Renamed", L"stored.example 2"}},
        {0, L"First", IDOK, {L"First", L"stored.example 1", L"stored.example 2"}},
        {2, L"Last", IDOK, {L"stored.example 0", L"stored.example 1", L"Last"}},
        {1, L"Renamed", IDCANCEL, {L"stored.example 0", L"stored.example 1", L"stored.example 2"}},
        {2, L"stored.example 2", IDOK, {L"stored.example 0", L"stored.example 1", L"stored.example 2"}},
    };
    for (const auto& c : cases) {
        TestSitesPage page;
        ASSERT_NO_FATAL_FAILURE(Open(page, Opml(Sites("stored.example", 0, 3))));
        const std::string what =
            std::to_string(c.select) + " " + ts::Utf8(c.typed) + (c.button == IDOK ? " ok" : " cancel");
        SelectLine(page, c.select);
        std::wstring shownUrl;
        ModalSteps::Run(
            [&] {
                Command(page, Page::kEditButton);
                return INT_PTR(0);
            },
            {[&] {
                HWND edit = FindEditDialog();
                if (!edit) {
                    return false;
                }
                wchar_t url[256] = {};
                ::GetDlgItemTextW(edit, kSiteInfoId, url, 256);
                shownUrl = url;
                ::SetDlgItemTextW(edit, kSiteEditId, c.typed);
                ::PostMessageW(edit, WM_COMMAND, WPARAM(c.button), 0);
                return true;
            }});
        EXPECT_EQ(L"http://stored.example/" + std::to_wstring(c.select), shownUrl) << what;
        std::vector<std::wstring> titles;
        for (const auto& site : page.Sites()) {
            titles.push_back(site->title);
        }
        EXPECT_EQ(c.titles, titles) << what;
        EXPECT_EQ((std::vector<int>{0, 1, 2}), Order(page)) << what;
        EXPECT_EQ(c.select, page.Selection()) << what;
        const bool renamed = c.titles[size_t(c.select)] != L"stored.example " + std::to_wstring(c.select);
        EXPECT_EQ(renamed, page.IsModified()) << what;
        ASSERT_TRUE(page.Apply()) << what;
        std::vector<std::wstring> saved;
        for (int i = 0; i < 3; ++i) {
            saved.push_back(L"http://stored.example/" + std::to_wstring(i) + L"|" + c.titles[size_t(i)]);
        }
        EXPECT_EQ(saved, StoredSites()) << what;
        page.DestroyWindow();
    }
}

// A queue take fills the list to fifty while the add-site dialog checks its feed: the checked feed is no
// fifty-first site, and the user hears that no more can be added, not that it was registered.
TEST_F(NewsSitesPageTest, TheAddDialogAddsNoFiftyFirstSiteWhenTheQueueFilledTheListMeanwhile)
{
    Open(Opml(Sites("stored.example", 0, 49)));
    std::wstring url = L"http://added.example/feed", title;
    CRSSAddDialog dialog(url, title, m_page, &m_page);
    // The check holds until the list is full.
    std::atomic<bool> checking{false};
    fw::UniqueHandle full(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    dialog.check = [&](const StopFlag*, const std::wstring&, std::wstring& got) {
        checking = true;
        ::WaitForSingleObject(full.get(), 20000);
        got = L"Added";
        return int(kFeedCheckOk);
    };
    std::vector<std::function<bool()>> user;
    user.push_back([&] { return ::PostMessageW(dialog.GetSafeHwnd(), WM_COMMAND, IDOK, 0) != FALSE; });
    user.push_back([&] {
        if (checking) {
            WriteQueue(0, 1);
            m_page.AddQueuedFeeds();
        }
        return checking.load();
    });
    user.push_back([&] { return Count() == 50 && ::SetEvent(full.get()); });
    const INT_PTR result = ModalSteps::Run([&] { return dialog.DoModal(); }, std::move(user));
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_EQ(50, Count());
    EXPECT_FALSE(m_page.HasFeed(url));
    EXPECT_EQ(std::vector<std::wstring>{L"0x30 " + fw::LoadResString(kFiftySitesString)}, Boxes());
}

// OK while another program holds the queue: the page saves what its list shows at once and leaves the queue; its
// take, once it gets the lock, leaves it too, and the next page takes it (the feeds that the save left out of
// channels.opml go back in as a change).
TEST_F(NewsSitesPageTest, SavingWhileAnotherProgramHoldsTheQueueLeavesItForTheNextPage)
{
    Open(Opml(Sites("stored.example", 0, 3)));
    m_page.MoveItem(0, false);
    const int workers = fw::LiveWorkerCount();
    auto registration = std::make_unique<ts::MutexHolder>(kAddedFeedsMutexName);
    ASSERT_TRUE(registration->Held());
    ASSERT_TRUE(ts::WriteFileBytes(Channels(), Opml(Sites("stored.example", 0, 3) + Sites("queued.example", 0, 2))));
    WriteQueue(0, 2);
    const std::string queue = ts::ReadFileOr(GetAddedFeedsPath());
    m_page.AddQueuedFeeds();
    const DWORD start = ::GetTickCount();
    ASSERT_TRUE(m_page.Apply());
    EXPECT_LT(::GetTickCount() - start, 5000u) << "saving waited for the queue's lock";
    EXPECT_EQ(
        (std::vector<std::wstring>{L"http://stored.example/1", L"http://stored.example/0", L"http://stored.example/2"}),
        StoredUrls());
    registration.reset();
    EXPECT_TRUE(ts::PumpUntil([&] { return fw::LiveWorkerCount() == workers; }, 40000));
    ts::PumpPosted();
    EXPECT_EQ(queue, ts::ReadFileOr(GetAddedFeedsPath())) << "the queue was taken after the save";
    EXPECT_EQ(3, Count());
    Close();

    TestSitesPage next;
    ASSERT_NO_FATAL_FAILURE(Open(next, std::string()));
    EXPECT_EQ((std::vector<int>{1, 0, 2, 0, 1}), Order(next));
    EXPECT_FALSE(ts::Exists(GetAddedFeedsPath()));
    EXPECT_TRUE(next.IsModified());
    ASSERT_TRUE(next.Apply());
    EXPECT_EQ(
        (std::vector<std::wstring>{L"http://stored.example/1", L"http://stored.example/0", L"http://stored.example/2",
                                   L"http://queued.example/0", L"http://queued.example/1"}),
        StoredUrls());
    next.DestroyWindow();
}

} // namespace

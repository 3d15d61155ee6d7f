// The news side of the staged settings program on an X display, beside the running board: a feed added
// through the add-site dialog, an OPML import up to the 50 sites, two browser registrations started at once
// while the dialog is open, a registration that a full list leaves out, and the feed queue while another program
// holds it. The loopback server in this process serves the feeds; the board's movie
// asks for them again and again, so the board's record of a refresh in channels.opml shows that it reads
// what the settings program wrote.
#include "SettingDialogDriver.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/MutexHolder.h"
#include "tests/support/TraceReader.h"
#include "base/CommonMessage.h"
#include "base/changes/ChangeFiles.h"
#include "base/changes/ChangeLists.h"
#include "base/XmlDoc.h"
#include "framework/Handles.h"
#include "framework/Trace.h"

#include <algorithm>
#include <vector>

using ts::HttpAnswer;

namespace {

constexpr DWORD kBoundMs = 90000;
const wchar_t* const kTitle = L"Pellux Daytide Settings";

std::string Feed(const std::string& title)
{
    return "<rss version=\"2.0\"><channel><title>" + title +
           "</title><link>http://example.test/</link>"
           "<item><title>" +
           title + " headline</title><link>http://example.test/1</link></item></channel></rss>";
}

std::string Opml(const std::string& body)
{
    return "<opml version=\"1.0\"><head><title>Pellux Daytide RSS channels</title></head><body>" + body +
           "</body></opml>";
}

std::string Outline(const std::wstring& url, const std::string& title)
{
    return "<outline type=\"rss\" text=\"" + title + "\" title=\"" + title + "\" xmlUrl=\"" + ts::Utf8(url) + "\"/>";
}

class NewsSettingsTest : public SettingRoadTest {
protected:
    void SetUp() override
    {
        SettingRoadTest::SetUp();
        m_trace = m_dir / L"trace.log";
        m_extraEnv.push_back(std::wstring(fw::kTraceEnvironment) + L"=" + m_trace);
        ASSERT_TRUE(m_server.Ok());
        ASSERT_TRUE(ts::MakeDirs(Cache()));
    }
    void TearDown() override
    {
        m_server.ReleaseHeld();
        SettingRoadTest::TearDown();
    }

    // The outlines of n stored sites, "http://site.example/<i>" named "Site <i>".
    static std::string StoredSites(int n)
    {
        std::string sites;
        for (int i = 0; i < n; ++i) {
            sites += Outline(L"http://site.example/" + std::to_wstring(i), "Site " + std::to_string(i));
        }
        return sites;
    }
    static std::wstring Cache() { return ts::UserModulesDir() + L"\\RSS\\Cache"; }
    static std::wstring Channels() { return Cache() + L"\\channels.opml"; }
    static std::wstring Queue() { return ts::UserModulesDir() + L"\\RSS\\arf.dat"; }
    static void WriteQueue(const std::vector<std::wstring>& urls)
    {
        std::vector<AddedFeed> feeds;
        for (const auto& url : urls) {
            feeds.push_back({ToU16(url), u"Queued"});
        }
        const ByteBuffer bytes = EncodeAddedFeeds(feeds);
        ASSERT_TRUE(ts::WriteFileBytes(Queue(), std::string(bytes.begin(), bytes.end())));
    }
    // How often the settings programs of this test began to take the queue (each take's worker says so first).
    size_t QueueTakes() const
    {
        const auto lines = ts::TraceTexts(m_trace, L"feeds");
        return size_t(std::count(lines.begin(), lines.end(), L"taking the feed queue"));
    }

    // The board, its movie asking for these feeds every two seconds after the first wait.
    void StartBoard(const std::vector<std::wstring>& feeds, int firstWaitMs = 200)
    {
        std::wstring request = L"<arg><msg>getRSS</msg><maxitem>10</maxitem>";
        for (const auto& feed : feeds) {
            request += L"<channel><link>" + feed + L"</link><cache></cache></channel>";
        }
        request += L"</arg>";
        std::wstring script = L"wait " + std::to_wstring(firstWaitMs) + L"\n";
        for (int i = 0; i < 60; ++i) {
            script += L"wait 2000\nfscommand\t_root.news\t" + request + L"\n";
        }
        ASSERT_TRUE(ts::WriteFileBytes(ts::UserModulesDir() + L"\\main.swf", ts::Utf8(script)));
        ASSERT_NE(nullptr, Start());
        ASSERT_TRUE(WaitForMovie(kStartBoundMs));
    }
    HANDLE StartSetting(const std::wstring& args = {})
    {
        HANDLE h = ts::StartProcess(ts::StagedPath(L"PeldaySetting.exe"), args, Env(), ts::StagedAppDir());
        if (h) {
            m_started.push_back(h);
        }
        return h;
    }
    HWND StartDialog()
    {
        if (!StartSetting()) {
            return nullptr;
        }
        HWND dialog = nullptr;
        ts::WaitUntil([&] { return (dialog = ts::FindSettingsDialog(kTitle)) != nullptr; }, kStartBoundMs);
        return dialog;
    }
    // Stores n sites, opens the dialog on the sites page and gives its list of the n sites; null when any step
    // failed.
    HWND OpenSitesList(int n, HWND& dialog, HWND& page)
    {
        dialog = page = nullptr;
        HWND sites = ts::WriteFileBytes(Channels(), Opml(StoredSites(n))) ? OpenSitesPage(dialog, page) : nullptr;
        return sites && ::SendMessageW(sites, LB_GETCOUNT, 0, 0) == n ? sites : nullptr;
    }
    // Opens the dialog on the sites page and gives its list; null when any step failed.
    HWND OpenSitesPage(HWND& dialog, HWND& page)
    {
        dialog = page = nullptr;
        if (!(dialog = StartDialog()) || !(page = ShowPage(dialog, 1047))) {
            return nullptr;
        }
        return ::GetDlgItem(page, 1001);
    }
    // Shows the page that has a control `id` (1047: the sites page, 1049: the options page) and returns it.
    static HWND ShowPage(HWND dialog, int id)
    {
        return ShowSettingsPage(
            dialog, id == 1047 ? std::vector<int>{1001, 1002, 1003, 1004, 1005, 1047}
                               : std::vector<int>{1018, 1021, 1048, 1049, 1022, 1012, 1013, 1014, 1025, 1026, 1027});
    }
    // A top-level window of the settings program's with this title.
    static HWND WaitForWindow(const std::wstring& title, DWORD timeoutMs = 20000)
    {
        HWND found = nullptr;
        ts::WaitUntil(
            [&] {
                found = ::FindWindowW(nullptr, title.c_str());
                return found && ::IsWindowVisible(found);
            },
            timeoutMs);
        return found;
    }
    static std::wstring UsaString(UINT id) { return ts::StagedLibraryString(L"VellistoSetting_usa.dll", id); }
    static std::wstring Filled(UINT id)
    {
        std::wstring text = UsaString(id);
        const size_t at = text.find(L"%s");
        if (at != std::wstring::npos) {
            text.replace(at, 2, L"Pellux Daytide");
        }
        return text;
    }
    // The channels of the file in order, as "url|title|cachePath".
    static std::vector<std::wstring> StoredChannels()
    {
        std::vector<std::wstring> channels;
        CXmlDoc doc;
        fw::ComPtr<IXMLDOMNodeList> nodes;
        long n = 0;
        if (doc.LoadFile(Channels()) != S_OK || SelectXmlNodes(doc.Get(), L"/opml/body/outline", nodes) != S_OK ||
            FAILED(nodes->get_length(&n))) {
            return channels;
        }
        for (long i = 0; i < n; ++i) {
            fw::ComPtr<IXMLDOMNode> node;
            fw::ComPtr<IXMLDOMElement> outline;
            std::wstring url, title, cache;
            if (nodes->get_item(i, node.Put()) == S_OK && SUCCEEDED(node.As(kIidXmlDomElement, outline))) {
                GetXmlAttribute(outline.Get(), L"xmlUrl", url);
                GetXmlAttribute(outline.Get(), L"title", title);
                GetXmlAttribute(outline.Get(), L"cachePath", cache);
                channels.push_back(url + L"|" + title + L"|" + (cache.empty() ? L"" : L"cached"));
            }
        }
        return channels;
    }
    bool BoardRefreshed(const std::wstring& url) const
    {
        for (const auto& reply : MovieReplies()) {
            if (reply.label == L"onRefreshRSS" &&
                reply.param.find(L"<link>" + url + L"</link>") != std::wstring::npos &&
                reply.param.find(L"<status>OK</status>") != std::wstring::npos) {
                return true;
            }
        }
        return false;
    }
    size_t CountBoxes(const std::wstring& text) const
    {
        const auto boxes = MessageBoxes();
        return size_t(std::count(boxes.begin(), boxes.end(), text));
    }
    // Imports the file into the page through the Import button and the system's open dialog, as a user does.
    static void ImportFile(HWND page, const std::wstring& file)
    {
        ::PostMessageW(page, WM_COMMAND, MAKEWPARAM(1004, BN_CLICKED), LPARAM(::GetDlgItem(page, 1004)));
        HWND open = WaitForWindow(UsaString(151));
        ASSERT_NE(nullptr, open);
        // The file name box of the system's open dialog.
        HWND name = ::GetDlgItem(open, 0x47C);
        if (!name) {
            name = ::GetDlgItem(open, 0x480);
        }
        ASSERT_NE(nullptr, name);
        ::SendMessageW(name, WM_SETTEXT, 0, LPARAM(file.c_str()));
        ::PostMessageW(open, WM_COMMAND, IDOK, 0);
    }

    fw::ScopedCoInit m_com;
    std::wstring m_trace;
    ts::LoopbackHttpServer m_server;
};

} // namespace

TEST_F(NewsSettingsTest, AFeedAddedInTheDialogIsStoredAndTheRunningBoardShowsIt)
{
    m_server.SetRoute("/added.xml", HttpAnswer::Ok(Feed("Added site")));
    m_server.SetRoute("/page.html", HttpAnswer::Ok("<html><body>no feed</body></html>"));
    const std::wstring url = m_server.Url(0, "/added.xml");
    ASSERT_NO_FATAL_FAILURE(StartBoard({url}));
    HWND dialog = StartDialog();
    ASSERT_NE(nullptr, dialog);
    HWND page = ShowPage(dialog, 1047);
    ASSERT_NE(nullptr, page);
    HWND sites = ::GetDlgItem(page, 1001);
    EXPECT_EQ(0, ::SendMessageW(sites, LB_GETCOUNT, 0, 0));
    // With no site the options page's update controls are off.
    HWND options = ShowPage(dialog, 1049);
    ASSERT_NE(nullptr, options);
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(options, 1018)));
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(options, 1025)));
    ASSERT_EQ(page, ShowPage(dialog, 1047));

    // A page that is no feed is refused with its message and the dialog stays; the feed is then taken.
    ::PostMessageW(page, WM_COMMAND, MAKEWPARAM(1002, BN_CLICKED), LPARAM(::GetDlgItem(page, 1002)));
    HWND add = WaitForWindow(L"Add an RSS site");
    ASSERT_NE(nullptr, add);
    HWND edit = ::GetDlgItem(add, 1017);
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(add, IDOK)));
    const std::wstring page404 = m_server.Url(0, "/page.html");
    ::SendMessageW(edit, WM_SETTEXT, 0, LPARAM(page404.c_str()));
    ASSERT_TRUE(ts::WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(add, IDOK)) != FALSE; }, 10000));
    ::PostMessageW(add, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(ts::WaitUntil([&] { return CountBoxes(Filled(195)) == 1; }, kBoundMs));
    ASSERT_TRUE(ts::WaitUntil([&] { return ::IsWindowEnabled(::GetDlgItem(add, IDOK)) != FALSE; }, 10000));
    EXPECT_TRUE(::IsWindow(add));
    ::SendMessageW(edit, WM_SETTEXT, 0, LPARAM(url.c_str()));
    ::PostMessageW(add, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(ts::WaitUntil([&] { return !::IsWindow(add); }, kBoundMs));
    EXPECT_EQ(1u, CountBoxes(Filled(194)));
    ASSERT_EQ(1, ::SendMessageW(sites, LB_GETCOUNT, 0, 0));
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(options, 1018)));

    // OK stores the site and tells the board, whose next refresh of it is recorded on the stored channel.
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    auto closed = ts::WaitProcess(m_started.back(), 30000);
    EXPECT_FALSE(closed.timedOut);
    ASSERT_TRUE(ts::WaitUntil(
        [&] {
            const auto stored = StoredChannels();
            return stored.size() == 1 && stored[0] == url + L"|Added site|cached";
        },
        kBoundMs))
        << ts::Utf8(StoredChannels().empty() ? L"" : StoredChannels()[0]);
    // The channel list is written before the movie is told.
    EXPECT_TRUE(ts::WaitUntil([&] { return BoardRefreshed(url); }, kBoundMs));
}

TEST_F(NewsSettingsTest, TwoRegistrationsAtOnceWhileTheDialogIsOpenRunOneAfterTheOther)
{
    // The first feed is slow, so that the second registration starts while the first one checks.
    HttpAnswer slow = HttpAnswer::Ok(Feed("First"));
    slow.delayMs = 2000;
    m_server.SetRoute("/first.xml", slow);
    HttpAnswer second = HttpAnswer::Ok(Feed("Second"));
    second.delayMs = 2000;
    m_server.SetRoute("/second.xml", second);
    const std::wstring first = m_server.Url(0, "/first.xml");
    const std::wstring other = m_server.Url(0, "/second.xml");
    // The movie asks only once both registrations are through.
    ASSERT_NO_FATAL_FAILURE(StartBoard({first, other}, 25000));
    HWND dialog = StartDialog();
    ASSERT_NE(nullptr, dialog);
    HWND page = ShowPage(dialog, 1047);
    ASSERT_NE(nullptr, page);

    HANDLE a = StartSetting(L"-addrss \"" + first + L"\"");
    HANDLE b = StartSetting(L"-addrss \"" + other + L"\"");
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_FALSE(ts::WaitProcess(a, kBoundMs).timedOut);
    EXPECT_FALSE(ts::WaitProcess(b, kBoundMs).timedOut);
    EXPECT_EQ(2u, CountBoxes(Filled(194)));
    // One check at a time (each answer takes two seconds), in the order of the lock, which is the order of the
    // stored channels.
    ASSERT_EQ(2u, m_server.Requests().size());
    EXPECT_EQ(1, m_server.MaxOpenConnections(0));
    std::vector<std::wstring> order;
    for (const auto& request : m_server.Requests()) {
        if (order.size() < 2) {
            order.push_back(ts::Wide(request.target) == L"/first.xml" ? first : other);
        }
    }
    ASSERT_EQ(2u, order.size());
    EXPECT_NE(order[0], order[1]);
    const auto stored = StoredChannels();
    ASSERT_EQ(2u, stored.size());
    EXPECT_EQ(0u, stored[0].rfind(order[0] + L"|", 0));
    EXPECT_EQ(0u, stored[1].rfind(order[1] + L"|", 0));
    // The open dialog took both from the queue, which is gone.
    HWND sites = ::GetDlgItem(page, 1001);
    EXPECT_TRUE(ts::WaitUntil([&] { return ::SendMessageW(sites, LB_GETCOUNT, 0, 0) == 2; }, 20000));
    EXPECT_TRUE(ts::WaitUntil([&] { return !ts::Exists(ts::UserModulesDir() + L"\\RSS\\arf.dat"); }, 20000));
    // The board was told, and its refreshes reach both stored channels.
    EXPECT_TRUE(ts::WaitUntil(
        [&] {
            const auto now = StoredChannels();
            return now.size() == 2 && now[0].find(L"|cached") != std::wstring::npos &&
                   now[1].find(L"|cached") != std::wstring::npos;
        },
        kBoundMs));
    // The channel list is written before the movie is told.
    (void)ts::WaitUntil([&] { return BoardRefreshed(first) && BoardRefreshed(other); }, kBoundMs);
    EXPECT_TRUE(BoardRefreshed(first));
    EXPECT_TRUE(BoardRefreshed(other));

    // Nothing of the dialog's list changed: OK leaves channels.opml to the board.
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(ts::WaitProcess(m_started[1], 30000).timedOut);
    EXPECT_EQ(2u, StoredChannels().size());
}

TEST_F(NewsSettingsTest, ARegistrationOfAStoredFeedOrOfAFiftyFirstChangesNothing)
{
    m_server.SetRoute("/new.xml", HttpAnswer::Ok(Feed("New")));
    std::string fifty;
    for (int i = 0; i < 50; ++i) {
        fifty += Outline(L"http://site.example/" + std::to_wstring(i), "Site " + std::to_string(i));
    }
    struct Case {
        std::string opml;
        std::wstring url;
        UINT message;
    } cases[] = {
        {Opml(Outline(m_server.Url(0, "/new.xml"), "Stored under another name")), m_server.Url(0, "/new.xml"), 199},
        {Opml(fifty), m_server.Url(0, "/new.xml"), 204},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ts::WriteFileBytes(Channels(), c.opml));
        HANDLE run = StartSetting(L"-addrss \"" + c.url + L"\"");
        ASSERT_NE(nullptr, run);
        EXPECT_FALSE(ts::WaitProcess(run, kBoundMs).timedOut);
        EXPECT_EQ(1u, CountBoxes(Filled(c.message))) << c.message;
        EXPECT_EQ(c.opml, ts::ReadFileOr(Channels())) << c.message;
        EXPECT_FALSE(ts::Exists(ts::UserModulesDir() + L"\\RSS\\arf.dat"));
    }
    EXPECT_TRUE(m_server.RequestsTo("/new.xml").empty());
}

TEST_F(NewsSettingsTest, AnImportFillsTheListUpToFiftySites)
{
    const std::string stored = StoredSites(45);
    ASSERT_TRUE(ts::WriteFileBytes(Channels(), Opml(stored)));
    std::string imported = "<outline text=\"Category\">";
    for (int i = 40; i < 60; ++i) {
        imported += Outline(L"http://site.example/" + std::to_wstring(i), "Imported " + std::to_string(i));
    }
    imported += "</outline>";
    const std::wstring file = m_dir / L"import.opml";
    ASSERT_TRUE(ts::WriteFileBytes(file, Opml(imported)));

    HWND dialog = StartDialog();
    ASSERT_NE(nullptr, dialog);
    HWND page = ShowPage(dialog, 1047);
    ASSERT_NE(nullptr, page);
    HWND sites = ::GetDlgItem(page, 1001);
    ASSERT_EQ(45, ::SendMessageW(sites, LB_GETCOUNT, 0, 0));
    ASSERT_NO_FATAL_FAILURE(ImportFile(page, file));
    ASSERT_TRUE(ts::WaitUntil([&] { return ::SendMessageW(sites, LB_GETCOUNT, 0, 0) == 50; }, kBoundMs));
    EXPECT_TRUE(ts::WaitUntil([&] { return CountBoxes(Filled(153)) == 1; }, 20000));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(page, 1002)));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(page, 1004)));

    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(ts::WaitProcess(m_started.back(), 30000).timedOut);
    const auto channels = StoredChannels();
    ASSERT_EQ(50u, channels.size());
    // After the first site, which loading selected; the ones listed already are not taken twice.
    EXPECT_EQ(L"http://site.example/0|Site 0|", channels[0]);
    EXPECT_EQ(L"http://site.example/45|Imported 45|", channels[1]);
    EXPECT_EQ(L"http://site.example/49|Imported 49|", channels[5]);
    EXPECT_EQ(L"http://site.example/1|Site 1|", channels[6]);
    EXPECT_NE(std::string::npos, ts::ReadFileOr(ts::UserModulesDir() + L"\\cmf.dat").find("R\0S\0S", 0, 5));
}

// A channel list the programs cannot read (here one cut short) is not lost to the page's empty list: the user is
// told where a copy of it stays, and the list saved after an import replaces it.
TEST_F(NewsSettingsTest, AListThatDoesNotLoadIsKeptAndTheUserIsToldWhere)
{
    const std::string unreadable = Opml(StoredSites(3)).substr(0, 200);
    ASSERT_TRUE(ts::WriteFileBytes(Channels(), unreadable));
    const std::wstring file = m_dir / L"import.opml";
    ASSERT_TRUE(ts::WriteFileBytes(file, Opml(Outline(L"http://site.example/new", "New"))));

    HWND dialog = nullptr, page = nullptr;
    HWND sites = OpenSitesPage(dialog, page);
    ASSERT_NE(nullptr, sites);
    EXPECT_EQ(0, ::SendMessageW(sites, LB_GETCOUNT, 0, 0));
    const std::wstring kept = Cache() + L"\\channels.unreadable.opml";
    // The message names the copy by its path.
    const std::wstring message = UsaString(222);
    const std::wstring before = message.substr(0, message.find(L"%s"));
    const auto told = [&] {
        const auto boxes = MessageBoxes();
        return std::count_if(boxes.begin(), boxes.end(), [&](const std::wstring& box) {
            return !before.empty() && box.rfind(before, 0) == 0 && box.find(L"\\channels.unreadable.opml") != box.npos;
        });
    };
    EXPECT_TRUE(ts::WaitUntil([&] { return told() == 1; }, 20000));
    EXPECT_EQ(unreadable, ts::ReadFileOr(kept));

    ASSERT_NO_FATAL_FAILURE(ImportFile(page, file));
    ASSERT_TRUE(ts::WaitUntil([&] { return ::SendMessageW(sites, LB_GETCOUNT, 0, 0) == 1; }, kBoundMs));
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(ts::WaitProcess(m_started.back(), 30000).timedOut);
    EXPECT_EQ(std::vector<std::wstring>{L"http://site.example/new|New|"}, StoredChannels());
    EXPECT_EQ(unreadable, ts::ReadFileOr(kept));
    EXPECT_EQ(1, told());
}

// Feeds queued by registrations (arf.dat, which other programs write) keep the site list's own rules: an address
// that is no feed address is not taken, and the list stops at fifty sites; the rest of the queue goes with the file.
TEST_F(NewsSettingsTest, QueuedFeedsKeepTheFiftySiteLimitAndTheAddressTest)
{
    HWND dialog = nullptr, page = nullptr;
    HWND sites = OpenSitesList(45, dialog, page);
    ASSERT_NE(nullptr, sites);
    // The page takes the queue beside the dialog: the file goes first, the list follows.
    const auto take = [&](int from, int to, bool hostileFirst, LRESULT listed) {
        std::vector<AddedFeed> feeds;
        if (hostileFirst) {
            feeds.push_back({u"javascript:alert(1)", u"Hostile"});
        }
        for (int i = from; i < to; ++i) {
            const std::string url = "http://queued.example/" + std::to_string(i);
            feeds.push_back({std::u16string(url.begin(), url.end()), u"Queued"});
        }
        const ByteBuffer bytes = EncodeAddedFeeds(feeds);
        ASSERT_TRUE(ts::WriteFileBytes(Queue(), std::string(bytes.begin(), bytes.end())));
        BroadcastCommonMessage(WP_FEED_ADDED);
        EXPECT_TRUE(ts::WaitUntil([&] { return !ts::Exists(Queue()); }, 20000));
        EXPECT_TRUE(ts::WaitUntil([&] { return ::SendMessageW(sites, LB_GETCOUNT, 0, 0) == listed; }, 20000));
    };
    take(0, 4, true, 49);
    take(4, 10, false, 50);
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(page, 1002)));
    ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(ts::WaitProcess(m_started.back(), 30000).timedOut);
}

// A registration (another program) holds the queue while the dialog is told of a large one: the dialog answers
// meanwhile, and Cancel closes it at once, the lock still held, with the user's list as it was.
TEST_F(NewsSettingsTest, TheDialogAnswersWhileTheQueueIsHeldAndClosesAtOnce)
{
    HWND dialog = nullptr, page = nullptr;
    HWND sites = OpenSitesList(3, dialog, page);
    ASSERT_NE(nullptr, sites);

    ts::MutexHolder registration(kAddedFeedsMutexName);
    ASSERT_TRUE(registration.Held());
    std::vector<std::wstring> urls;
    for (int i = 0; i < 200000; ++i) {
        urls.push_back(L"http://queued.example/" + std::to_wstring(i));
    }
    ASSERT_NO_FATAL_FAILURE(WriteQueue(urls));
    const size_t takes = QueueTakes();
    BroadcastCommonMessage(WP_FEED_ADDED);
    // The dialog heard of the queue and its take waits for the lock; a question sent sooner would overtake the
    // posted notice and find the dialog free whatever the take does.
    ASSERT_TRUE(ts::WaitUntil([&] { return QueueTakes() > takes; }, 20000)) << "the dialog did not begin the take";
    // The only bound: a dialog whose thread is free answers at once.
    DWORD_PTR count = 0;
    EXPECT_NE(0, ::SendMessageTimeoutW(sites, LB_GETCOUNT, 0, 0, SMTO_NORMAL, 10000, &count))
        << "the dialog did not answer while the queue was held";
    EXPECT_EQ(3u, count);
    ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(ts::WaitProcess(m_started.back(), 15000).timedOut) << "the dialog did not close";
    registration.Release();
    EXPECT_EQ(Opml(StoredSites(3)), ts::ReadFileOr(Channels()));
}

// The browser's run is told "registered" by the stored file (two sites), while the open dialog's list is full with an
// unsaved import: the dialog names the site that it leaves out, and OK stores its fifty, never more.
TEST_F(NewsSettingsTest, ARegisteredFeedTheFullListLeavesOutIsNamedAndOkStoresFifty)
{
    m_server.SetRoute("/late.xml", HttpAnswer::Ok(Feed("Late site")));
    const std::wstring late = m_server.Url(0, "/late.xml");
    std::string imported;
    for (int i = 0; i < 48; ++i) {
        imported += Outline(L"http://imported.example/" + std::to_wstring(i), "Imported " + std::to_string(i));
    }
    const std::wstring file = m_dir / L"import.opml";
    ASSERT_TRUE(ts::WriteFileBytes(file, Opml(imported)));
    HWND dialog = nullptr, page = nullptr;
    HWND sites = OpenSitesList(2, dialog, page);
    ASSERT_NE(nullptr, sites);
    ASSERT_NO_FATAL_FAILURE(ImportFile(page, file));
    ASSERT_TRUE(ts::WaitUntil([&] { return ::SendMessageW(sites, LB_GETCOUNT, 0, 0) == 50; }, kBoundMs));

    const size_t takes = QueueTakes();
    HANDLE run = StartSetting(L"-addrss \"" + late + L"\"");
    ASSERT_NE(nullptr, run);
    EXPECT_FALSE(ts::WaitProcess(run, kBoundMs).timedOut);
    EXPECT_EQ(1u, CountBoxes(Filled(194)));
    ASSERT_TRUE(ts::WaitUntil([&] { return QueueTakes() > takes && !ts::Exists(Queue()); }, 20000));
    const std::wstring leftOut = Filled(221);
    EXPECT_NE(L"<no string>", leftOut);
    EXPECT_TRUE(ts::WaitUntil([&] { return CountBoxes(leftOut + L"\r\nLate site") == 1; }, 20000))
        << "the dialog did not say which registered site it left out";
    EXPECT_EQ(50, ::SendMessageW(sites, LB_GETCOUNT, 0, 0));

    // The imported sites after the first, which loading selected.
    std::vector<std::wstring> fifty = {L"http://site.example/0|Site 0|"};
    for (int i = 0; i < 48; ++i) {
        fifty.push_back(L"http://imported.example/" + std::to_wstring(i) + L"|Imported " + std::to_wstring(i) + L"|");
    }
    fifty.push_back(L"http://site.example/1|Site 1|");
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(ts::WaitProcess(m_started.front(), 30000).timedOut);
    EXPECT_EQ(fifty, StoredChannels());
}

// A registration (another program) holds the queue's lock when the user presses OK: the dialog saves what its list
// shows and closes at once, the queued feeds stay in arf.dat, and the next dialog takes them, so none is lost.
TEST_F(NewsSettingsTest, OkWhileTheQueueIsHeldClosesAtOnceAndTheNextDialogTakesTheQueue)
{
    HWND dialog = nullptr, page = nullptr;
    HWND sites = OpenSitesList(3, dialog, page);
    ASSERT_NE(nullptr, sites);
    // A change to save: the first site (selected as the list loads) one down.
    ::PostMessageW(page, WM_COMMAND, MAKEWPARAM(1047, BN_CLICKED), LPARAM(::GetDlgItem(page, 1047)));
    ASSERT_TRUE(ts::WaitUntil([&] { return ::SendMessageW(sites, LB_GETCURSEL, 0, 0) == 1; }, 20000));

    // The registration stored its two feeds, queued them, and keeps the queue's lock.
    const std::vector<std::wstring> queued = {L"http://queued.example/0", L"http://queued.example/1"};
    ts::MutexHolder registration(kAddedFeedsMutexName);
    ASSERT_TRUE(registration.Held());
    ASSERT_TRUE(ts::WriteFileBytes(Channels(),
                                   Opml(StoredSites(3) + Outline(queued[0], "Queued") + Outline(queued[1], "Queued"))));
    ASSERT_NO_FATAL_FAILURE(WriteQueue(queued));
    const std::string queue = ts::ReadFileOr(Queue());
    const size_t takes = QueueTakes();
    BroadcastCommonMessage(WP_FEED_ADDED);
    ASSERT_TRUE(ts::WaitUntil([&] { return QueueTakes() > takes; }, 20000)) << "the dialog did not begin the take";

    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(ts::WaitProcess(m_started.back(), 10000).timedOut) << "OK waited for the queue's lock";
    registration.Release();
    EXPECT_EQ(queue, ts::ReadFileOr(Queue())) << "the queue was not left for the next take";

    // The next dialog takes the two into its list, and its OK stores them after the moved sites.
    dialog = StartDialog();
    ASSERT_NE(nullptr, dialog);
    page = ShowPage(dialog, 1047);
    ASSERT_NE(nullptr, page);
    sites = ::GetDlgItem(page, 1001);
    EXPECT_TRUE(ts::WaitUntil([&] { return ::SendMessageW(sites, LB_GETCOUNT, 0, 0) == 5; }, 20000));
    EXPECT_TRUE(ts::WaitUntil([&] { return !ts::Exists(Queue()); }, 20000));
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(ts::WaitProcess(m_started.back(), 30000).timedOut);
    EXPECT_EQ(
        (std::vector<std::wstring>{L"http://site.example/1|Site 1|", L"http://site.example/0|Site 0|",
                                   L"http://site.example/2|Site 2|", queued[0] + L"|Queued|", queued[1] + L"|Queued|"}),
        StoredChannels());
}

// The feed check against loopback servers: every result code, the check's bounds on servers that never
// answer, stall or never end, and no temporary file left behind by any of them.
#include "settings/news/FeedCheck.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestSupport.h"
#include "base/ConsoleState.h"
#include "base/DataFolders.h"
#include "framework/Handles.h"
#include "modules/http/FetchGuard.h"
#include "modules/feeds/GetRSSRequest.h"

#include <gtest/gtest.h>

#include <thread>

using ts::HttpAnswer;

namespace {

// The title goes in unescaped, so a test can pass entities or CDATA as markup, and its length sets
// the size of the body.
std::string Rss(const std::string& title)
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + title +
           "</title><link>http://example.com/</link><description>d</description><item><title>One</title>"
           "<link>http://example.com/1</link></item></channel></rss>";
}

// Each test gets its own loopback server and data folder. The limits, the style sheet and the
// connection state are set through global calls, so they outlive a test unless TearDown puts them
// back.
class FeedCheckTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Ok());
        // The data folder is redirected before m_rss is asked for, so that the path lies in the
        // temporary folder and TempFiles looks where the check writes.
        testhooks::SetAppDataFolder(m_appData.Path());
        const std::wstring sheet = ts::StagedPath(L"feed2cache.xslt");
        ASSERT_TRUE(ts::Exists(sheet)) << "the suite is not staged";
        testhooks::SetFeedStyleSheet(sheet);
        m_rss = GetModuleDataFolder(true, L"RSS");
        ASSERT_FALSE(m_rss.empty());
    }
    // googletest runs this even after a failed assertion in SetUp or in the test, so a test may
    // change the limits and return early.
    void TearDown() override
    {
        m_server.ReleaseHeld();
        testhooks::SetFeedStyleSheet(std::wstring());
        testhooks::SetFetchStallLimit(0);
        testhooks::SetFeedDeadline(0);
        testhooks::SetFeedBodyLimit(0);
        SetConsoleDisconnected(false);
        testhooks::SetAppDataFolder(std::wstring());
    }
    // "/silent.xml" never answers, "/stalls.xml" stops after a few bytes of the body.
    void SetHeldRoutes()
    {
        HttpAnswer silent = HttpAnswer::Ok(Rss("never"));
        silent.hold = true;
        m_server.SetRoute("/silent.xml", silent);
        // The 5000 letters make the body far longer than the 200 bytes sent, so the hold falls
        // inside it.
        HttpAnswer stalls = HttpAnswer::Ok(Rss(std::string(5000, 'z')));
        stalls.holdAfterBytes = 200;
        m_server.SetRoute("/stalls.xml", stalls);
    }
    // Temporary files anywhere below the news module's folder.
    std::vector<std::wstring> TempFiles() const
    {
        std::vector<std::wstring> found;
        for (const std::wstring& folder : {m_rss, m_rss + L"\\Cache"}) {
            WIN32_FIND_DATAW data;
            HANDLE find = ::FindFirstFileW((folder + L"\\*.tmp").c_str(), &data);
            // A folder that does not exist or holds no match ends up here and counts as having no
            // temporary files.
            if (find == INVALID_HANDLE_VALUE) {
                continue;
            }
            do {
                found.push_back(folder + L"\\" + data.cFileName);
            } while (::FindNextFileW(find, &data));
            ::FindClose(find);
        }
        return found;
    }

    // Declared first, so COM is initialised before the other members are built and released after
    // they are gone.
    fw::ScopedCoInit m_com;
    ts::TempDir m_appData;
    ts::LoopbackHttpServer m_server;
    std::wstring m_rss;
};

TEST_F(FeedCheckTest, EveryOutcomeHasItsCodeAndLeavesNoTemporaryFile)
{
    m_server.SetRoute("/good.xml", HttpAnswer::Ok(Rss("Good &amp; <![CDATA[news]]>")));
    m_server.SetRoute("/untitled.xml", HttpAnswer::Ok(Rss("")));
    m_server.SetRoute("/long.xml", HttpAnswer::Ok(Rss(std::string(5000, 'L'))));
    m_server.SetRoute("/page.html", HttpAnswer::Ok("<html><head><title>A page</title></head><body>Hi</body></html>"));
    m_server.SetRoute("/text.txt", HttpAnswer::Ok("just some text, no markup at all"));
    m_server.SetRoute("/loop", HttpAnswer::Redirect(m_server.Url(0, "/loop")));
    // Twice the body limit set below, so the answer is refused for its size and reported as no
    // feed, not as a failed fetch.
    m_server.SetRoute("/huge.xml", HttpAnswer::Ok(Rss(std::string(200000, 'x'))));
    HttpAnswer cut = HttpAnswer::Ok(Rss(std::string(5000, 'y')));
    cut.cutAfterBytes = 100;
    m_server.SetRoute("/cut.xml", cut);
    SetHeldRoutes();
    // Sixteen bytes every 100 ms never pause for the 1500 ms of the stall limit, and in the 4000
    // ms of the deadline only about 640 bytes arrive, far below the body limit. Only the deadline
    // can end this one.
    HttpAnswer endless = HttpAnswer::Ok(Rss(std::string(400000, 'e')));
    endless.trickleBytes = 16;
    endless.trickleMs = 100;
    m_server.SetRoute("/endless.xml", endless);
    testhooks::SetFeedBodyLimit(100000);
    testhooks::SetFetchStallLimit(1500);
    testhooks::SetFeedDeadline(4000);

    struct Case {
        std::wstring url;
        int code;
        std::wstring title;
    } cases[] = {
        {m_server.Url(0, "/good.xml"), kFeedCheckOk, L"Good & news"},
        {m_server.Url(0, "/untitled.xml"), kFeedCheckOk, L""},
        {m_server.Url(0, "/long.xml"), kFeedCheckOk, std::wstring(256, L'L')},
        {m_server.Url(0, "/page.html"), kFeedCheckNotFeed, L""},
        {m_server.Url(0, "/text.txt"), kFeedCheckNotFeed, L""},
        {m_server.Url(0, "/huge.xml"), kFeedCheckNotFeed, L""},
        {m_server.Url(0, "/missing.xml"), kFeedCheckFetchFailed, L""},
        {m_server.Url(0, "/loop"), kFeedCheckFetchFailed, L""},
        {m_server.Url(0, "/silent.xml"), kFeedCheckFetchFailed, L""},
        // Connected, and the site did not answer whole: not "not connected".
        {m_server.Url(0, "/cut.xml"), kFeedCheckFetchFailed, L""},
        {m_server.Url(0, "/stalls.xml"), kFeedCheckFetchFailed, L""},
        {m_server.Url(0, "/endless.xml"), kFeedCheckFetchFailed, L""},
        {L"ftp://127.0.0.1/feed.xml", kFeedCheckFailed, L""},
        {L"file:///C:/windows/win.ini", kFeedCheckFailed, L""},
        {L"http://", kFeedCheckFailed, L""},
        {L"feed.xml", kFeedCheckFailed, L""},
    };
    for (const auto& c : cases) {
        // A leftover value shows that the check sets the title on failure too: the failing cases
        // expect it empty.
        std::wstring title = L"stale";
        // The unsigned difference of two tick counts stays right even when the counter wraps
        // between them.
        const DWORD start = ::GetTickCount();
        EXPECT_EQ(c.code, CheckFeedUrl(nullptr, c.url, title)) << ts::Utf8(c.url);
        EXPECT_EQ(c.title, title) << ts::Utf8(c.url);
        // Bounded by the stall limit and the deadline, with room for a slow machine.
        EXPECT_LT(::GetTickCount() - start, 30000u) << ts::Utf8(c.url);
        EXPECT_TRUE(TempFiles().empty()) << ts::Utf8(c.url);
    }
    // Only web addresses were asked for.
    for (const auto& request : m_server.Requests()) {
        EXPECT_EQ('/', request.target[0]);
    }
}

TEST_F(FeedCheckTest, OfflineAndAMissingStyleSheetHaveTheirCodes)
{
    m_server.SetRoute("/good.xml", HttpAnswer::Ok(Rss("Good")));
    std::wstring title;
    // The route would answer, so the code can only come from the disconnected state.
    SetConsoleDisconnected(true);
    EXPECT_EQ(kFeedCheckNotConnected, CheckFeedUrl(nullptr, m_server.Url(0, "/good.xml"), title));
    SetConsoleDisconnected(false);
    ts::TempDir scratch;
    // The new folder is empty, so this path names no file, while the feed itself is good and
    // reachable.
    testhooks::SetFeedStyleSheet(scratch / L"feed2cache.xslt");
    EXPECT_EQ(kFeedCheckFailed, CheckFeedUrl(nullptr, m_server.Url(0, "/good.xml"), title));
    EXPECT_TRUE(TempFiles().empty());
}

// The stall limit and the deadline are not shortened here, so the result must be the stopped code
// and not a failed fetch.
TEST_F(FeedCheckTest, TheStopFlagEndsACheckWaitingForAnAnswerOrInTheBody)
{
    SetHeldRoutes();
    for (const char* path : {"/silent.xml", "/stalls.xml"}) {
        StopFlag stop{false};
        int code = -1;
        std::wstring title;
        std::thread check([&] {
            // COM is initialised per thread, and the fixture's m_com covers only the test's own.
            fw::ScopedCoInit com;
            code = CheckFeedUrl(&stop, m_server.Url(0, path), title);
        });
        // The flag is raised only once the request has reached the server, and the pause after it
        // gives the first 200 bytes of the stalling body time to arrive. Raised earlier, it could
        // end the check before it waits at all.
        ASSERT_TRUE(ts::WaitUntil([&] { return m_server.RequestsTo(path).size() == 1; }, 20000)) << path;
        ::Sleep(300);
        stop = true;
        // The thread writes code and title, so they are read only after the join.
        check.join();
        EXPECT_EQ(kFeedCheckStopped, code) << path;
        EXPECT_TRUE(TempFiles().empty()) << path;
    }
}

} // namespace

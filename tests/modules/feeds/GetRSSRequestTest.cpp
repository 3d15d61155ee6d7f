// Feed requests against the loopback server: the fetch, the installed style sheet (the staged copy), the
// site-icon search and movie, the stall bound, and the finishing step with its cache, icon movie, channel
// list and replies.
#include "tests/support/SilentServer.h"
#include "modules/feeds/GetRSSRequest.h"

#include "FeedsTestSupport.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/RecordingHost.h"
#include "base/Connection.h"
#include "base/ConsoleState.h"
#include "base/FileName.h"
#include "base/ImageResize.h"
#include "modules/feeds/FeedCache.h"
#include "modules/http/WinInetWrapper.h"
#include "framework/Trace.h"

#include "tests/support/TestSupport.h"
#include "tests/support/TraceReader.h"

#include <winsock2.h>

// Lean Windows headers leave out what GDI+ needs.
#include <objidl.h>

#include <gdiplus.h>

#include <optional>
#include <thread>

using feedtest::FileTexts;
using feedtest::Join;
using ts::HttpAnswer;

namespace {

constexpr DWORD kBoundMs = 20000;

std::string Fixture(const char* name)
{
    std::wstring path = ts::Wide(std::string(FEEDS_FIXTURES) + "/" + name);
    for (auto& c : path) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return ts::ReadFileOr(L"Z:" + path, "<missing fixture>");
}

// A 4 x 4, 32-bit icon file as sites serve it.
std::string IcoFile()
{
    std::string pixels;
    for (int i = 0; i < 16; ++i) {
        pixels += std::string{char(0x20), char(0x40), char(0x80), char(0xFF)};
    }
    return ts::IcoFile(4, 4, pixels);
}

// A 3 x 2 PNG made by GDI+.
std::string PngFile(const std::wstring& scratch)
{
    Gdiplus::Bitmap bitmap(3, 2, PixelFormat32bppARGB);
    bitmap.SetPixel(1, 1, Gdiplus::Color(200, 10, 20, 30));
    CLSID clsid{};
    if (GetEncoderClsid(L"image/png", &clsid) >= 0 && bitmap.Save(scratch.c_str(), &clsid, nullptr) == Gdiplus::Ok) {
        return ts::ReadFileOr(scratch);
    }
    return {};
}

std::vector<std::string> RequestedPaths(const ts::LoopbackHttpServer& server)
{
    std::vector<std::string> paths;
    for (const auto& request : server.Requests()) {
        paths.push_back(request.target);
    }
    return paths;
}

// The temporary files of requests in the cache folder.
std::vector<std::wstring> TempFiles(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((folder + L"\\rss*.tmp").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        names.push_back(folder + L"\\" + data.cFileName);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return names;
}

class GetRSSRequestTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&s_token, &input, nullptr), Gdiplus::Ok);
    }
    static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(s_token); }

    void SetUp() override
    {
        ASSERT_TRUE(m_server.Ok());
        std::wstring sheet = ts::StagedPath(L"feed2cache.xslt");
        ASSERT_TRUE(ts::Exists(sheet)) << "the suite is not staged";
        testhooks::SetFeedStyleSheet(sheet);
        m_host.SetWindow(m_window.Window());
        m_host.SetOnCall([this](const std::wstring& target, const std::wstring& label, const std::wstring& xml) {
            m_calls.push_back({target, label, xml});
        });
        SetFeedItemLimit(50);
    }
    void TearDown() override
    {
        testhooks::SetFeedStyleSheet(std::wstring());
        testhooks::SetFetchStallLimit(0);
        testhooks::SetFeedDeadline(0);
        testhooks::SetFeedBodyLimit(0);
        SetConsoleDisconnected(false);
        testhooks::SetConnectedStateSource(nullptr);
    }

    std::wstring Url(const std::string& path) const { return m_server.Url(0, path); }
    void WriteChannels(const std::wstring& link)
    {
        std::string opml = "<opml version=\"1.0\"><head><title>Pellux Daytide RSS channels</title></head><body>"
                           "<outline text=\"mine\" type=\"rss\" xmlUrl=\"" +
                           ts::Utf8(link) + "\" title=\"\"/></body></opml>";
        ASSERT_TRUE(ts::WriteFileBytes(m_data.Cache() + L"\\channels.opml", opml));
    }
    // A request processed on a thread of its own, as the worker runs it.
    void ProcessOnWorker(CGetRSSRequest& request, const StopFlag* stop = nullptr)
    {
        std::thread worker([&] {
            fw::ScopedCoInit com;
            request.Process(stop);
        });
        worker.join();
    }

    struct Call {
        std::wstring target, label, xml;
    };

    static ULONG_PTR s_token;
    fw::ScopedCoInit m_com;
    feedtest::UserData m_data;
    feedtest::FakePodcasts m_podcasts;
    ts::CommonMessageRecorder m_window;
    ts::RecordingHost m_host;
    ts::LoopbackHttpServer m_server;
    ts::TempDir m_scratch;
    std::vector<Call> m_calls;
};
ULONG_PTR GetRSSRequestTest::s_token = 0;

} // namespace

TEST_F(GetRSSRequestTest, SiteIconIsLookedForFromTheFeedsFolderUpToTheRootWhileTheServerFails)
{
    struct Case {
        std::string feed;
        std::string iconAt; // served there; empty: nowhere
        std::vector<std::string> asked;
        int result;
    } cases[] = {
        {"/a/b/feed.xml", "", {"/a/b/favicon.ico", "/a/favicon.ico", "/favicon.ico"}, 1},
        {"/a/b/feed.xml", "/a/favicon.ico", {"/a/b/favicon.ico", "/a/favicon.ico"}, 0},
        {"/feed.xml", "", {"/favicon.ico"}, 1},
        // A feed at the root tries the root's icon twice.
        {"/", "", {"/favicon.ico", "/favicon.ico"}, 1},
        {"/a/", "", {"/a/favicon.ico", "/favicon.ico"}, 1},
        {"/a/b/feed.xml?x=1", "/a/b/favicon.ico", {"/a/b/favicon.ico"}, 0},
    };
    for (const auto& c : cases) {
        ts::LoopbackHttpServer server;
        ASSERT_TRUE(server.Ok());
        if (!c.iconAt.empty()) {
            server.SetRoute(c.iconAt, HttpAnswer::Ok("ICON"));
        }
        CGetRSSRequest request(server.Url(0, c.feed), L"", false);
        CWinInetWrapper wrapper(-1);
        const std::wstring target = m_scratch / L"icon.bin";
        ::DeleteFileW(target.c_str());
        EXPECT_EQ(c.result, request.FetchFavicon(wrapper, server.Url(0, c.feed), target)) << c.feed;
        EXPECT_EQ(c.asked, RequestedPaths(server)) << c.feed;
        if (c.result == 0) {
            EXPECT_EQ("ICON", ts::ReadFileOr(target)) << c.feed;
        }
    }
    // Only "http://" feeds get an icon; nothing is asked.
    CGetRSSRequest request(L"", L"", false);
    CWinInetWrapper wrapper(-1);
    for (const wchar_t* link : {L"https://127.0.0.1/feed", L"HTTP://127.0.0.1/feed", L"http://", L""}) {
        EXPECT_EQ(1, request.FetchFavicon(wrapper, link, m_scratch / L"icon.bin")) << ts::Utf8(link);
    }
}

TEST_F(GetRSSRequestTest, EachKindOfAnswerGivesItsStatusAndOnlyItsOwnFilesRemain)
{
    const std::string png = PngFile(m_scratch / L"icon.png");
    ASSERT_FALSE(png.empty());
    struct Case {
        const char* name;
        HttpAnswer feed;
        std::string icon; // served at the feed's folder; empty: 404 everywhere
        int status;
        const char* title; // of the cache document, when OK
    } cases[] = {
        {"rss2", HttpAnswer::Ok(Fixture("rss2.xml")), png, CGetRSSRequest::kStatusOk, "Harbour Notes"},
        {"rss1", HttpAnswer::Ok(Fixture("rss1.rdf")), IcoFile(), CGetRSSRequest::kStatusOk, "Garden Diary"},
        {"atom", HttpAnswer::Ok(Fixture("atom.xml")), "", CGetRSSRequest::kStatusOk,
         "Night Sky \xe2\x98\xbe \xe5\xa4\x9c\xe7\xa9\xba"},
        // An icon that does not decode leaves the feed without one.
        {"bad icon", HttpAnswer::Ok(Fixture("rss2.xml")), "not a picture", CGetRSSRequest::kStatusOk, "Harbour Notes"},
        {"not a feed", HttpAnswer::Ok(Fixture("notafeed.xml")), png, CGetRSSRequest::kStatusFailed, nullptr},
        {"broken", HttpAnswer::Ok("<rss version=\"2.0\"><channel><title>cut"), png, CGetRSSRequest::kStatusFailed,
         nullptr},
        {"empty", HttpAnswer::Ok(""), png, CGetRSSRequest::kStatusFailed, nullptr},
        {"404", HttpAnswer::Status(404), png, CGetRSSRequest::kStatusFailed, nullptr},
        // An external entity is not read: its reference stands for nothing.
        {"entity",
         HttpAnswer::Ok("<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///C:/windows/win.ini\">]>"
                        "<rss version=\"2.0\"><channel><title>&x;</title></channel></rss>"),
         "", CGetRSSRequest::kStatusOk, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string folder = "/c" + std::to_string(n++);
        m_server.SetRoute(folder + "/feed.xml", c.feed);
        if (!c.icon.empty()) {
            m_server.SetRoute(folder + "/favicon.ico", HttpAnswer::Ok(c.icon));
        }
        {
            CGetRSSRequest request(Url(folder + "/feed.xml"), L"", false);
            ProcessOnWorker(request);
            ASSERT_EQ(c.status, request.Status()) << c.name;
            if (c.title) {
                EXPECT_EQ(c.title, Join(FileTexts(request.FeedFile(), L"/cachedata/title"))) << c.name;
                const bool icon = c.icon == png || c.icon == IcoFile();
                EXPECT_EQ(icon, !request.FaviconFile().empty()) << c.name;
                if (icon) {
                    EXPECT_EQ("FWS", ts::ReadFileOr(request.FaviconFile()).substr(0, 3)) << c.name;
                }
            }
            // The fetched body and the icon movie, when there are any, are all that is left in the folder.
            std::vector<std::wstring> expected;
            for (const auto& f : {request.FeedFile(), request.FaviconFile()}) {
                if (!f.empty()) {
                    expected.push_back(f);
                }
            }
            std::vector<std::wstring> files = TempFiles(m_data.Cache());
            std::sort(files.begin(), files.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(expected, files) << c.name;
        }
        EXPECT_TRUE(TempFiles(m_data.Cache()).empty()) << c.name << ": the request's files go with it";
    }
}

// Every failed refresh used to end in the same status with no reason; the trace now says which step failed.
TEST_F(GetRSSRequestTest, EachFailedRefreshTracesItsReason)
{
    const std::wstring trace = m_scratch / L"trace.log";
    ts::TraceToFile tracing(trace);
    struct Case {
        const char* name;
        HttpAnswer feed;
        bool offline;
        std::vector<std::wstring> reasons; // under "feeds", then "xml" and "http" where they add to it
    } cases[] = {
        {"broken",
         HttpAnswer::Ok("<rss version=\"2.0\"><channel><title>cut"),
         false,
         {L"not refreshed: the feed does not load as XML", L"failed: "}},
        {"empty", HttpAnswer::Ok(""), false, {L"not refreshed: the feed does not load as XML"}},
        {"not a feed", HttpAnswer::Ok(Fixture("notafeed.xml")), false, {L"not refreshed: the transform"}},
        {"404", HttpAnswer::Status(404), false, {L"not refreshed: the fetch failed", L": status 404"}},
        {"offline", HttpAnswer::Ok(Fixture("rss2.xml")), true, {L"not refreshed: offline", L"offline: "}},
    };
    int n = 0;
    for (const auto& c : cases) {
        ::DeleteFileW(trace.c_str());
        const std::string path = "/t" + std::to_string(n++) + "/feed.xml";
        m_server.SetRoute(path, c.feed);
        SetConsoleDisconnected(c.offline);
        CGetRSSRequest request(Url(path), L"", false);
        ProcessOnWorker(request);
        SetConsoleDisconnected(false);
        EXPECT_NE(CGetRSSRequest::kStatusOk, request.Status()) << c.name;
        std::wstring all;
        for (const auto& line : ts::ReadTraceLines(trace)) {
            all += line.context + L" " + line.text + L"\n";
        }
        EXPECT_NE(std::wstring::npos, all.find(L"feeds feed " + Url(path) + L" " + c.reasons[0])) << c.name << "\n"
                                                                                                  << ts::Utf8(all);
        for (size_t i = 1; i < c.reasons.size(); ++i) {
            EXPECT_NE(std::wstring::npos, all.find(c.reasons[i])) << c.name << "\n" << ts::Utf8(all);
        }
    }
}

// What succeeded leaves no failure in the trace: a channel the channel list does not name, a feed with nothing new
// and a first start without a channel list or a podcast list are all as they should be.
TEST_F(GetRSSRequestTest, RefreshesThatSucceedTraceNoFailure)
{
    const std::wstring trace = m_scratch / L"trace.log";
    std::optional<ts::TraceToFile> tracing(std::in_place, trace);
    m_server.SetRoute("/feed.xml", HttpAnswer::Ok(Fixture("rss2.xml")));
    m_server.SetRoute("/favicon.ico", HttpAnswer::Ok(IcoFile()));
    std::wstring cache;
    for (int refresh = 0; refresh < 2; ++refresh) {
        CGetRSSRequest request(Url("/feed.xml"), cache, false);
        request.AddTarget(L"_root.news");
        ProcessOnWorker(request);
        ASSERT_TRUE(request.Finish(m_podcasts, &m_host));
        cache = request.Cache();
    }
    tracing.reset();
    ASSERT_EQ(2u, m_calls.size());
    for (const Call& call : m_calls) {
        EXPECT_NE(std::wstring::npos, call.xml.find(L"<status>OK</status>")) << ts::Utf8(call.xml);
    }
    std::wstring all;
    for (const auto& line : ts::ReadTraceLines(trace)) {
        all += line.context + L" " + line.text + L"\n";
    }
    EXPECT_EQ(L"", all);
}

TEST_F(GetRSSRequestTest, OfflineIsDisconnectedAndAskedNothing)
{
    m_server.SetRoute("/feed.xml", HttpAnswer::Ok(Fixture("rss2.xml")));
    SetConsoleDisconnected(true);
    CGetRSSRequest request(Url("/feed.xml"), L"", false);
    ProcessOnWorker(request);
    EXPECT_EQ(CGetRSSRequest::kStatusDisconnected, request.Status());
    EXPECT_TRUE(m_server.Requests().empty());
}

std::atomic<int> g_connectionAsked{0};

BOOL WINAPI CountedLan(LPDWORD flags, DWORD)
{
    ++g_connectionAsked;
    *flags = INTERNET_CONNECTION_LAN;
    return TRUE;
}

TEST_F(GetRSSRequestTest, ARefreshAsksForTheConnectionOnce)
{
    // The feed, then the site icon looked for in three folders: four opens, one question.
    m_server.SetRoute("/a/b/feed.xml", HttpAnswer::Ok(Fixture("rss2.xml")));
    g_connectionAsked = 0;
    testhooks::SetConnectedStateSource(CountedLan);
    CGetRSSRequest request(Url("/a/b/feed.xml"), L"", false);
    ProcessOnWorker(request);
    EXPECT_EQ(CGetRSSRequest::kStatusOk, request.Status());
    EXPECT_EQ((std::vector<std::string>{"/a/b/feed.xml", "/a/b/favicon.ico", "/a/favicon.ico", "/favicon.ico"}),
              RequestedPaths(m_server));
    EXPECT_EQ(1, g_connectionAsked.load());
}

// Only the items the item limit keeps are finished, and the cache is the one the merge makes of the whole feed:
// the newest items when every item is dated, whatever their order in the feed; old headlines only where the
// feed leaves room.
TEST_F(GetRSSRequestTest, TheFinishingKeepsOnlyWhatTheItemLimitKeepsAndTheMergeIsUnchanged)
{
    auto feed = [](const std::vector<int>& numbers) {
        std::string xml = "<rss version=\"2.0\"><channel><title>Limits</title>";
        // A negative number is an item without a date.
        for (int n : numbers) {
            const std::string hour = "0" + std::to_string(n);
            xml += "<item><title>h" + std::to_string(n) + "</title><link>http://h.example/" + std::to_string(n) +
                   "</link>" + (n < 0 ? "" : "<pubDate>Mon, 02 Jan 2006 " + hour + ":00:00 GMT</pubDate>") +
                   "<description>&lt;b&gt;" + std::to_string(n) + "&lt;/b&gt;</description></item>";
        }
        return xml + "</channel></rss>";
    };
    const std::vector<int> dateOrder = {8, 7, 6, 5, 4, 3, 2, 1};
    const std::vector<int> mixed = {3, 8, 1, 6, 5, 2, 7, 4};
    struct Case {
        const char* name;
        std::vector<int> items;
        int limit;
        size_t finished;                // items in the worker's document
        std::vector<std::string> cache; // titles in the cache file, in its order
    } cases[] = {
        {"date order, limit 3", dateOrder, 3, 3, {"h8", "h7", "h6"}},
        {"out of order, limit 3", mixed, 3, 3, {"h8", "h6", "h7"}},
        {"date order, limit 10", dateOrder, 10, 8, {"h8", "h7", "h6", "h5", "h4", "h3", "h2", "h1", "h0"}},
        {"out of order, limit 10", mixed, 10, 8, {"h3", "h8", "h1", "h6", "h5", "h2", "h7", "h4", "h0"}},
        // A feed with items changes nothing at limit 0: the old cache stays as it is.
        {"out of order, limit 0", mixed, 0, 1, {"h2", "h0"}},
        // An item without a date comes last; the dates of the others still order them.
        {"one undated, limit 3", {5, -9, 8, 7, 3}, 3, 3, {"h5", "h8", "h7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string route = "/" + std::to_string(&c - cases) + "/feed.xml";
        // The earlier edition: h2 is still in the feed, h0 has left it.
        m_server.SetRoute(route, {HttpAnswer::Ok(feed({2, 0})), HttpAnswer::Ok(feed(c.items))});
        const std::wstring link = Url(route);
        SetFeedItemLimit(50);
        CGetRSSRequest earlier(link, L"", false);
        ProcessOnWorker(earlier);
        ASSERT_TRUE(earlier.Finish(m_podcasts, &m_host));
        const std::wstring cacheFile = m_data.File(ts::Utf8(earlier.Cache()));

        SetFeedItemLimit(c.limit);
        CGetRSSRequest request(link, earlier.Cache(), false);
        ProcessOnWorker(request);
        ASSERT_EQ(CGetRSSRequest::kStatusOk, request.Status());
        EXPECT_EQ(c.finished, FileTexts(request.FeedFile(), L"/cachedata/item").size());
        ASSERT_TRUE(request.Finish(m_podcasts, &m_host));
        EXPECT_EQ(c.cache, FileTexts(cacheFile, L"/cachedata/item/title"));
        // The kept descriptions are finished markup.
        for (const std::string& text : FileTexts(cacheFile, L"/cachedata/item/description")) {
            EXPECT_EQ(0u, text.find("<b>")) << text;
        }
    }
}

TEST_F(GetRSSRequestTest, AnnouncedLengthBeyondTheBodyLeavesTheFileAtThatLength)
{
    HttpAnswer answer = HttpAnswer::Ok("<rss/>");
    answer.contentLength = false;
    answer.headers.push_back({"Content-Length", "16"});
    m_server.SetRoute("/feed.xml", answer);
    CGetRSSRequest request(Url("/feed.xml"), L"", false);
    CWinInetWrapper wrapper(-1);
    std::wstring file;
    ASSERT_EQ(CGetRSSRequest::kStatusOk, request.FetchFeed(wrapper, file));
    // The bytes never received stay zero.
    EXPECT_EQ(std::string("<rss/>") + std::string(10, '\0'), ts::ReadFileOr(file));
    ::DeleteFileW(file.c_str());
    EXPECT_TRUE(TempFiles(m_data.Cache()).empty());
}

TEST_F(GetRSSRequestTest, AServerThatNeverAnswersOrARaisedStopEndsTheFetchAsFailed)
{
    ts::SilentServer silent;
    ASSERT_TRUE(silent.Ok());
    testhooks::SetFetchStallLimit(1500);
    {
        CGetRSSRequest request(silent.Url("/feed.xml"), L"", false);
        DWORD start = ::GetTickCount();
        ProcessOnWorker(request);
        EXPECT_EQ(CGetRSSRequest::kStatusFailed, request.Status());
        EXPECT_LT(::GetTickCount() - start, kBoundMs);
    }
    // With the usual limit, the worker's stop flag ends the wait.
    testhooks::SetFetchStallLimit(0);
    StopFlag stop{false};
    CGetRSSRequest request(silent.Url("/feed.xml"), L"", false);
    std::thread raise([&] {
        ::Sleep(500);
        stop = true;
    });
    DWORD start = ::GetTickCount();
    ProcessOnWorker(request, &stop);
    raise.join();
    EXPECT_EQ(CGetRSSRequest::kStatusFailed, request.Status());
    EXPECT_LT(::GetTickCount() - start, kBoundMs);
    EXPECT_TRUE(TempFiles(m_data.Cache()).empty());
}

// A server slower than the wrapper's read-ahead block per stall limit still sends all the time: every piece it
// sends counts as progress, so the feed arrives whole, with or without an announced length.
TEST_F(GetRSSRequestTest, ASlowServerThatKeepsSendingIsNoStall)
{
    // The limit leaves a trickle's 200 ms gaps room to stretch on a loaded machine; a reader that waited for a
    // whole read-ahead block at this rate would still stall many times over.
    testhooks::SetFetchStallLimit(3000);
    for (bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "with Content-Length" : "to the end of the connection");
        HttpAnswer slow = HttpAnswer::Ok(Fixture("rss2.xml"));
        slow.contentLength = announced;
        slow.trickleBytes = 128;
        slow.trickleMs = 200;
        const std::string path = announced ? "/slow-announced.xml" : "/slow.xml";
        m_server.SetRoute(path, slow);
        CGetRSSRequest request(Url(path), L"", false);
        ProcessOnWorker(request);
        EXPECT_EQ(CGetRSSRequest::kStatusOk, request.Status());
        EXPECT_EQ("Harbour Notes", Join(FileTexts(request.FeedFile(), L"/cachedata/title")));
    }
}

TEST_F(GetRSSRequestTest, CacheNamesThatNameNoFileOfTheCacheFolderAreDropped)
{
    ASSERT_TRUE(ts::WriteFileBytes(m_data.File("RSS/Cache/1.xml"), "<cachedata/>"));
    ASSERT_TRUE(ts::MakeDirs(m_data.File("RSS/Cache/sub")));
    ASSERT_TRUE(ts::MakeDirs(m_data.File("RSS/CacheX")));
    ASSERT_TRUE(ts::WriteFileBytes(m_data.File("RSS/CacheX/1.xml"), "<cachedata/>"));
    ASSERT_TRUE(ts::WriteFileBytes(m_data.File("RSS/data.xml"), "<conf_data/>"));
    for (const char* own : {"RSS/Cache/channels.opml", "RSS/Cache/pil.xml", "RSS/Cache/1.swf"}) {
        ASSERT_TRUE(ts::WriteFileBytes(m_data.File(own), "<x/>"));
    }
    struct Case {
        const wchar_t* given;
        const wchar_t* kept;
    } cases[] = {
        {L"RSS/Cache/1.xml", L"RSS/Cache/1.xml"},
        {L"RSS\\Cache\\1.xml", L"RSS\\Cache\\1.xml"},
        {L"RSS/Cache/2.xml", L""},
        {L"RSS/Cache/../Cache/1.xml", L""},
        {L"RSS/Cache/..", L""},
        {L"RSS/Cache/sub", L""},
        {L"RSS/CacheX/1.xml", L""},
        {L"RSS/data.xml", L""},
        {L"C:RSS/Cache/1.xml", L""},
        {L"RSS/Cache/1.xml:stream", L""},
        {L"", L""},
        // The module's other files and devices are no cache files.
        {L"RSS/Cache/channels.opml", L""},
        {L"RSS/Cache/pil.xml", L""},
        {L"RSS/Cache/CON", L""},
        {L"RSS/Cache/1.swf", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::wstring(c.kept), CGetRSSRequest(L"http://h/", c.given, false).Cache()) << ts::Utf8(c.given);
    }
}

TEST_F(GetRSSRequestTest, StatusDocumentCarriesTheEscapedLinkTheCacheSizeAndTheStatus)
{
    CGetRSSRequest request(L"http://h/f?a=1&b=<2>", L"", false);
    const std::wstring head = L"<arg><channel><link>http://h/f?a=1&amp;b=&lt;2&gt;</link><cache></cache>";
    EXPECT_EQ(head + L"<cachesize>12</cachesize><status>OK</status></channel></arg>", request.BuildStatusXml(12, 0));
    EXPECT_EQ(head + L"<cachesize>-1</cachesize><status>Failed</status></channel></arg>",
              request.BuildStatusXml(-1, 1));
    EXPECT_EQ(head + L"<cachesize>-1</cachesize><status>Disconnected</status></channel></arg>",
              request.BuildStatusXml(-1, 2));
    EXPECT_EQ(head + L"<cachesize>0</cachesize></channel></arg>", request.BuildStatusXml(0, 3));
}

TEST_F(GetRSSRequestTest, FinishMergesPlacesTheIconRecordsTheChannelAndAnswersEveryTarget)
{
    const std::string png = PngFile(m_scratch / L"icon.png");
    const std::string rss2 = Fixture("rss2.xml");
    std::string changed = rss2;
    changed.replace(changed.find("Tue, 03 Jan 2006 09:30:00"), 25, "Wed, 04 Jan 2006 09:30:00");
    changed.replace(changed.find("Ferry timetable changes"), 23, "Ferry timetable back");
    m_server.SetRoute("/news/feed.xml",
                      {HttpAnswer::Ok(rss2), HttpAnswer::Ok(rss2), HttpAnswer::Ok(changed), HttpAnswer::Status(404)});
    // The unchanged feed's refresh asks for no icon: the second answer is the changed feed's.
    m_server.SetRoute("/news/favicon.ico", {HttpAnswer::Ok(png), HttpAnswer::Status(404)});
    const std::wstring link = Url("/news/feed.xml");
    WriteChannels(link);
    const std::wstring cacheFile = m_data.File("RSS/Cache/1.xml");
    const std::wstring iconFile = m_data.File("RSS/Cache/1.swf");
    auto status = [&](const wchar_t* cache, int size, const wchar_t* word) {
        return L"<arg><channel><link>" + link + L"</link><cache>" + cache + L"</cache><cachesize>" +
               std::to_wstring(size) + L"</cachesize><status>" + word + L"</status></channel></arg>";
    };
    auto refresh = [&](const std::wstring& cache, const std::vector<std::wstring>& targets) {
        m_calls.clear();
        CGetRSSRequest request(link, cache, false);
        for (const auto& t : targets) {
            request.AddTarget(t);
        }
        ProcessOnWorker(request);
        EXPECT_TRUE(request.Finish(m_podcasts, &m_host));
        return request.Cache();
    };

    // A new channel: its first free cache name, the icon beside it, the channel list, one reply per target.
    EXPECT_EQ(L"RSS/Cache/1.xml", refresh(L"", {L"_root.a", L"_root.b", L"_root.a"}));
    ASSERT_EQ(2u, m_calls.size());
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(i == 0 ? L"_root.a" : L"_root.b", m_calls[i].target);
        EXPECT_EQ(L"onRefreshRSS", m_calls[i].label);
        EXPECT_EQ(status(L"RSS/Cache/1.xml", 4, L"OK"), m_calls[i].xml);
    }
    EXPECT_EQ(4u, FileTexts(cacheFile, L"/cachedata/item").size());
    const std::string icon = ts::ReadFileOr(iconFile);
    EXPECT_EQ("FWS", icon.substr(0, 3));
    const std::wstring opml = m_data.Cache() + L"\\channels.opml";
    EXPECT_EQ("Harbour Notes | Harbour Notes | RSS/Cache/1.xml | 4 | Tides & boats",
              Join(FileTexts(opml, L"/opml/body/outline/@*[name() = 'cachePath' or name() = 'cacheSize' or "
                                   L"name() = 'text' or name() = 'title' or name() = 'description']")));
    EXPECT_TRUE(TempFiles(m_data.Cache()).empty());

    // The same feed again: nothing new, the old count, files untouched.
    const std::string cached = ts::ReadFileOr(cacheFile);
    ASSERT_TRUE(ts::WriteFileBytes(opml, ts::ReadFileOr(opml) + "\n"));
    const std::string listBefore = ts::ReadFileOr(opml);
    EXPECT_EQ(L"RSS/Cache/1.xml", refresh(L"RSS/Cache/1.xml", {L"_root.a"}));
    ASSERT_EQ(1u, m_calls.size());
    EXPECT_EQ(status(L"RSS/Cache/1.xml", 4, L"OK"), m_calls[0].xml);
    EXPECT_EQ(cached, ts::ReadFileOr(cacheFile));
    EXPECT_EQ(icon, ts::ReadFileOr(iconFile));
    EXPECT_EQ(listBefore, ts::ReadFileOr(opml));

    // A changed feed whose site has no icon any more: the retitled headline replaces the old one, and the
    // old icon movie is gone.
    EXPECT_EQ(L"RSS/Cache/1.xml", refresh(L"RSS/Cache/1.xml", {L"_root.a"}));
    ASSERT_EQ(1u, m_calls.size());
    EXPECT_EQ(status(L"RSS/Cache/1.xml", 4, L"OK"), m_calls[0].xml);
    EXPECT_EQ("Ferry timetable back", FileTexts(cacheFile, L"/cachedata/item/title")[0]);
    EXPECT_FALSE(ts::Exists(iconFile));

    // A failed fetch: -1, and the cache stays as it is.
    const std::string merged = ts::ReadFileOr(cacheFile);
    EXPECT_EQ(L"RSS/Cache/1.xml", refresh(L"RSS/Cache/1.xml", {L"_root.a"}));
    ASSERT_EQ(1u, m_calls.size());
    EXPECT_EQ(
        L"<arg><channel><link>" + link +
            L"</link><cache>RSS/Cache/1.xml</cache><cachesize>-1</cachesize><status>Failed</status></channel></arg>",
        m_calls[0].xml);
    EXPECT_EQ(merged, ts::ReadFileOr(cacheFile));
    EXPECT_TRUE(TempFiles(m_data.Cache()).empty());
}

// A feed whose server tells that it did not change costs one conditional request: the reply is the one a merge
// that finds nothing new gives, and the cache, its icon movie and the channel list stay as they are.
TEST_F(GetRSSRequestTest, AnUnchangedFeedCostsOneConditionalRequestAndLeavesItsFilesAlone)
{
    const std::string png = PngFile(m_scratch / L"icon.png");
    const std::string date = "Tue, 03 Jan 2006 10:00:00 GMT";
    // Every item dated: the cache carries the feed's date, which a later answer of the same feed repeats.
    HttpAnswer feed =
        HttpAnswer::Ok("<?xml version=\"1.0\"?><rss "
                       "version=\"2.0\"><channel><title>Harbour</title><link>http://harbour.example/</link>"
                       "<lastBuildDate>Tue, 03 Jan 2006 10:00:00 GMT</lastBuildDate>"
                       "<item><title>Tides</title><link>http://harbour.example/1</link><pubDate>Tue, 03 Jan 2006 "
                       "09:00:00 GMT</pubDate></item>"
                       "<item><title>Boats</title><link>http://harbour.example/2</link><pubDate>Mon, 02 Jan 2006 "
                       "09:00:00 GMT</pubDate></item>"
                       "</channel></rss>");
    feed.headers = {{"ETag", "\"n1\""}, {"Last-Modified", date}};
    m_server.SetRoute("/news/feed.xml", {feed, HttpAnswer::Status(304), feed});
    m_server.SetRoute("/news/favicon.ico", HttpAnswer::Ok(png));
    const std::wstring link = Url("/news/feed.xml");
    WriteChannels(link);
    const std::wstring cacheFile = m_data.File("RSS/Cache/1.xml");
    const std::wstring iconFile = m_data.File("RSS/Cache/1.swf");
    const std::wstring opml = m_data.Cache() + L"\\channels.opml";
    auto refresh = [&](const std::wstring& cache, bool autoDownload) {
        m_calls.clear();
        {
            CGetRSSRequest request(link, cache, autoDownload);
            request.AddTarget(L"_root");
            ProcessOnWorker(request);
            EXPECT_TRUE(request.Finish(m_podcasts, &m_host));
        }
        EXPECT_TRUE(TempFiles(m_data.Cache()).empty());
        return m_calls.size() == 1 ? m_calls[0].xml : L"<" + std::to_wstring(m_calls.size()) + L" replies>";
    };
    const std::wstring ok = L"<arg><channel><link>" + link +
                            L"</link><cache>RSS/Cache/1.xml</cache><cachesize>2</cachesize><status>OK</status>"
                            L"</channel></arg>";
    EXPECT_EQ(ok, refresh(L"", false));
    const std::string cached = ts::ReadFileOr(cacheFile);
    const std::string icon = ts::ReadFileOr(iconFile);
    const std::string list = ts::ReadFileOr(opml);
    ASSERT_EQ("FWS", icon.substr(0, 3));

    EXPECT_EQ(ok, refresh(L"RSS/Cache/1.xml", false));
    EXPECT_EQ(cached, ts::ReadFileOr(cacheFile));
    EXPECT_EQ(icon, ts::ReadFileOr(iconFile));
    EXPECT_EQ(list, ts::ReadFileOr(opml));

    // A cache file written since the last refresh (here the same bytes again), and a channel whose downloads the
    // merge looks after: asked for in full, and the same date keeps the files and asks for no icon.
    ASSERT_TRUE(ts::WriteFileBytes(cacheFile, cached));
    EXPECT_EQ(ok, refresh(L"RSS/Cache/1.xml", false));
    EXPECT_EQ(ok, refresh(L"RSS/Cache/1.xml", true));
    EXPECT_EQ(cached, ts::ReadFileOr(cacheFile));
    EXPECT_EQ(icon, ts::ReadFileOr(iconFile));

    const auto requests = m_server.RequestsTo("/news/feed.xml");
    ASSERT_EQ(4u, requests.size());
    EXPECT_EQ("\"n1\"", requests[1].Header("if-none-match"));
    EXPECT_EQ(date, requests[1].Header("if-modified-since"));
    for (size_t i : {0u, 2u, 3u}) {
        EXPECT_EQ("", requests[i].Header("if-none-match")) << i;
        EXPECT_EQ("", requests[i].Header("if-modified-since")) << i;
    }
    EXPECT_EQ(1u, m_server.RequestsTo("/news/favicon.ico").size());
}

// A changed feed asks for the site icon with the validators of the answer that the channel's icon movie was made
// from: "not modified" keeps that movie as it is, a changed icon is fetched and converted, and a movie changed on
// disk since is no longer vouched for. A 304 to a request without validators is a failed fetch, as before.
TEST_F(GetRSSRequestTest, ASiteIconThatDidNotChangeKeepsItsMovieAndAChangedOneIsFetchedAgain)
{
    const std::string rss2 = Fixture("rss2.xml");
    // Each edition dates the feed and a headline anew, so that every refresh writes the cache and places its icon.
    std::vector<HttpAnswer> editions;
    const char* const days[] = {"Tue, 10", "Wed, 11", "Thu, 12", "Fri, 13", "Sat, 14", "Sun, 15", "Mon, 16"};
    for (const char* day : days) {
        std::string feed = rss2;
        feed.replace(feed.find("Tue, 03 Jan 2006 09:30:00"), 25, std::string(day) + " Jan 2006 09:30:00");
        feed.replace(feed.find("Tue, 03 Jan 2006 08:15:00"), 25, std::string(day) + " Jan 2006 08:15:00");
        editions.push_back(HttpAnswer::Ok(feed));
    }
    m_server.SetRoute("/news/feed.xml", editions);
    m_server.SetRoute("/other/feed.xml", editions);
    const std::string date = "Tue, 03 Jan 2006 10:00:00 GMT";
    auto icon = [&](const std::string& bytes, const std::string& etag) {
        HttpAnswer answer = HttpAnswer::Ok(bytes);
        answer.headers = {{"ETag", etag}, {"Last-Modified", date}};
        answer.conditional = true;
        return answer;
    };
    const std::string png = PngFile(m_scratch / L"icon.png");
    m_server.SetRoute("/news/favicon.ico", icon(png, "\"i1\""));
    const std::wstring link = Url("/news/feed.xml");
    const std::wstring cacheFile = m_data.File("RSS/Cache/1.xml");
    const std::wstring movieFile = m_data.File("RSS/Cache/1.swf");
    auto refresh = [&](const std::wstring& feedLink, const std::wstring& cache) {
        std::wstring written;
        {
            CGetRSSRequest request(feedLink, cache, false);
            ProcessOnWorker(request);
            EXPECT_EQ(CGetRSSRequest::kStatusOk, request.Status());
            EXPECT_TRUE(request.Finish(m_podcasts, &m_host));
            written = request.Cache();
        }
        EXPECT_TRUE(TempFiles(m_data.Cache()).empty());
        return written;
    };
    auto iconAsked = [&](size_t n) {
        const auto requests = m_server.RequestsTo("/news/favicon.ico");
        return requests.size() <= n
                   ? std::string("<not asked>")
                   : requests[n].Header("if-none-match") + " | " + requests[n].Header("if-modified-since");
    };

    ASSERT_EQ(L"RSS/Cache/1.xml", refresh(link, L""));
    const std::string first = ts::ReadFileOr(movieFile);
    ASSERT_EQ("FWS", first.substr(0, 3));
    const FeedFileStamp placed = StampOfFile(movieFile);
    EXPECT_EQ(" | ", iconAsked(0));

    // Unchanged: one conditional request, and the movie is not rewritten, while the cache takes the new edition.
    const std::string cachedBefore = ts::ReadFileOr(cacheFile);
    EXPECT_EQ(L"RSS/Cache/1.xml", refresh(link, L"RSS/Cache/1.xml"));
    EXPECT_EQ("\"i1\" | " + date, iconAsked(1));
    EXPECT_NE(cachedBefore, ts::ReadFileOr(cacheFile));
    EXPECT_EQ(first, ts::ReadFileOr(movieFile));
    EXPECT_TRUE(StampOfFile(movieFile) == placed);

    // A changed icon answers the old validators in full: the movie is made anew, and its validators are asked next.
    m_server.SetRoute("/news/favicon.ico", icon(IcoFile(), "\"i2\""));
    EXPECT_EQ(L"RSS/Cache/1.xml", refresh(link, L"RSS/Cache/1.xml"));
    EXPECT_EQ("\"i1\" | " + date, iconAsked(2));
    const std::string second = ts::ReadFileOr(movieFile);
    EXPECT_EQ("FWS", second.substr(0, 3));
    EXPECT_NE(first, second);
    EXPECT_EQ(L"RSS/Cache/1.xml", refresh(link, L"RSS/Cache/1.xml"));
    EXPECT_EQ("\"i2\" | " + date, iconAsked(3));
    EXPECT_EQ(second, ts::ReadFileOr(movieFile));

    // A movie that is no longer the one placed (here gone) is asked for in full again.
    ASSERT_TRUE(::DeleteFileW(movieFile.c_str()));
    EXPECT_EQ(L"RSS/Cache/1.xml", refresh(link, L"RSS/Cache/1.xml"));
    EXPECT_EQ(" | ", iconAsked(4));
    EXPECT_EQ(second, ts::ReadFileOr(movieFile));
    EXPECT_EQ(5u, m_server.RequestsTo("/news/favicon.ico").size());

    // An icon answered without validators leaves none to send; a 304 to that plain request is a failure: the walk
    // goes on to the root, and the written update leaves the channel without a movie, as a missing icon does.
    m_server.SetRoute("/other/favicon.ico", {HttpAnswer::Ok(png), HttpAnswer::Status(304)});
    const std::wstring other = Url("/other/feed.xml");
    const std::wstring otherCache = refresh(other, L"");
    ASSERT_EQ(L"RSS/Cache/2.xml", otherCache);
    const std::wstring otherMovie = m_data.File("RSS/Cache/2.swf");
    EXPECT_EQ("FWS", ts::ReadFileOr(otherMovie).substr(0, 3));
    EXPECT_EQ(otherCache, refresh(other, otherCache));
    EXPECT_FALSE(ts::Exists(otherMovie));
    const auto plain = m_server.RequestsTo("/other/favicon.ico");
    ASSERT_EQ(2u, plain.size());
    EXPECT_EQ("", plain[1].Header("if-none-match"));
    EXPECT_EQ("", plain[1].Header("if-modified-since"));
    EXPECT_EQ(1u, m_server.RequestsTo("/favicon.ico").size());
}

// The merge's documents are read on the worker: a large cache never holds this thread for its parse. A cache
// that another refresh wrote after the worker read it is read again, so that refresh's headlines stay.
TEST_F(GetRSSRequestTest, TheMergeReadsItsDocumentsOnTheWorkerAndRereadsACacheWrittenSince)
{
    const std::string rss2 = Fixture("rss2.xml");
    auto edition = [&](const char* day) {
        std::string feed = rss2;
        feed.replace(feed.find("Tue, 03 Jan 2006 09:30:00"), 25, std::string(day) + " Jan 2006 09:30:00");
        feed.replace(feed.find("Tue, 03 Jan 2006 08:15:00"), 25, std::string(day) + " Jan 2006 08:15:00");
        return feed;
    };
    m_server.SetRoute("/feed.xml",
                      {HttpAnswer::Ok(rss2), HttpAnswer::Ok(edition("Wed, 04")), HttpAnswer::Ok(edition("Thu, 05"))});
    const std::wstring link = Url("/feed.xml");
    WriteChannels(link);
    const std::wstring cacheFile = m_data.File("RSS/Cache/1.xml");
    const int loads = testhooks::FeedCacheLoadsOnThisThread();

    CGetRSSRequest first(link, L"", false);
    ProcessOnWorker(first);
    ASSERT_TRUE(first.Finish(m_podcasts, &m_host));
    EXPECT_EQ(loads, testhooks::FeedCacheLoadsOnThisThread());
    ASSERT_EQ(L"RSS/Cache/1.xml", first.Cache());
    EXPECT_EQ(4u, FileTexts(cacheFile, L"/cachedata/item").size());

    // Both read on the worker before either finishes; each edition dates the ferry headline anew.
    CGetRSSRequest second(link, first.Cache(), false);
    CGetRSSRequest third(link, first.Cache(), false);
    ProcessOnWorker(second);
    ProcessOnWorker(third);
    ASSERT_TRUE(second.Finish(m_podcasts, &m_host));
    EXPECT_EQ(loads, testhooks::FeedCacheLoadsOnThisThread());
    EXPECT_EQ(5u, FileTexts(cacheFile, L"/cachedata/item").size());
    ASSERT_TRUE(third.Finish(m_podcasts, &m_host));
    EXPECT_EQ(loads + 1, testhooks::FeedCacheLoadsOnThisThread());
    EXPECT_EQ(6u, FileTexts(cacheFile, L"/cachedata/item").size());
}

TEST_F(GetRSSRequestTest, WithoutAMainWindowTheCacheIsStillMergedButNobodyIsAnswered)
{
    m_host.SetWindow(nullptr);
    m_server.SetRoute("/feed.xml", HttpAnswer::Ok(Fixture("atom.xml")));
    CGetRSSRequest request(Url("/feed.xml"), L"", false);
    request.AddTarget(L"_root");
    ProcessOnWorker(request);
    EXPECT_FALSE(request.Finish(m_podcasts, &m_host));
    EXPECT_EQ(L"RSS/Cache/1.xml", request.Cache());
    EXPECT_EQ(3u, FileTexts(m_data.File("RSS/Cache/1.xml"), L"/cachedata/item").size());
}

// Feeds as sites publish them, each a small fixture, through the fetch, the style sheet, the save and the
// cache merge, and read back from the cache file as the movie reads it.
TEST_F(GetRSSRequestTest, FeedsAsPublishedReachTheCacheAsTextLinksAndSafeMarkup)
{
    std::wstring data = ts::Wide(std::string(FEEDS_FIXTURES) + "/../../../../data");
    for (auto& c : data) {
        c = c == L'/' ? L'\\' : c;
    }
    testhooks::SetFileTypeListFolder(L"Z:" + data);
    CFileName::Instance().Load(m_scratch.Path());
    testhooks::SetFileTypeListFolder(std::wstring());
    struct Expect {
        const wchar_t* xpath;
        const char* text; // "<none>": nothing selected
    };
    struct Case {
        const char* fixture;
        std::vector<Expect> expects;
    } cases[] = {
        {"atom03.xml",
         {
             {L"/cachedata/title", "Old Atom"},
             {L"/cachedata/description", "Still around"},
             {L"/cachedata/date", "2004-05-01T08:00:00Z"},
             {L"/cachedata/item[1]/link", "http://example.test/old/1"},
             {L"/cachedata/item[1]/date", "2004-04-30T14:00:00Z"},
             {L"/cachedata/item[1]/description", "<p>Hello <em>world</em></p>"},
             {L"/cachedata/item[2]/date", "2004-04-29T00:00:00Z"},
             {L"/cachedata/item[2]/description", "<b>Bold</b> move"},
         }},
        {"atom-prefix.xml",
         {
             {L"/cachedata/title", "Tom & Jerry\xE2\x80\x99s log"},
             {L"/cachedata/date", "2011-03-01T12:00:00Z"},
             {L"/cachedata/item[title='Escaped text']/link", "http://example.test/blog/posts/one.html"},
             // When it was published, not when it was edited.
             {L"/cachedata/item[title='Escaped text']/date", "2011-02-01T09:00:00Z"},
             {L"/cachedata/item[title='Escaped text']/description", "Use &lt;b&gt; for bold &amp; more"},
             {L"/cachedata/item[title='Escaped text']/podcast/@url", "http://example.test/blog/media/one.mp3"},
             {L"/cachedata/item[title='Escaped text']/podcast/@type", "audio/mpeg"},
             {L"/cachedata/item[title='Escaped text']/podcast/@base", "<none>"},
             {L"/cachedata/item[title='Markup']/link", "http://example.test/two"},
             {L"/cachedata/item[title='Markup']/description",
              "<p>See <a href=\"http://example.test/blog/pics/x.html\">this</a> <b>now</b></p><a>bad</a>"},
             {L"/cachedata/item[title='Html']/description", "<p>Hi<img src=\"http://example.test/blog/i.png\"/></p>"},
             {L"//@type[not(parent::podcast)]", "<none>"},
         }},
        {"rss090.rdf",
         {
             {L"/cachedata/title", "Netscape era"},
             {L"/cachedata/description", "The first version"},
             {L"/cachedata/item/title", "Oldest"},
             {L"/cachedata/item/link", "http://example.test/ns/oldest"},
             // The cache format has a date for every item.
             {L"/cachedata/item/date", ""},
             {L"/cachedata/date", ""},
         }},
        {"rss-userland.xml",
         {
             {L"/cachedata/title", "Userland"},
             {L"/cachedata/item/title", "Title from dc"},
             {L"/cachedata/item/date", "2007-01-02T08:00:00Z"},
             {L"/cachedata/item/description", "<p>Full body</p>"},
             {L"/cachedata/item/podcast/@url", "http://example.test/u/talk.mp3?x=1"},
             {L"/cachedata/item/podcast/@type", "audio/mpeg"},
             // A channel date older than its newest item does not freeze the feed.
             {L"/cachedata/date", "2007-01-02T08:00:00Z"},
         }},
        {"rss-bodies.xml",
         {
             {L"/cachedata/item[title='Body']/description", "<p>In <i>xhtml</i></p>"},
             {L"/cachedata/item[title='Body']/date", "2009-05-31T22:00:00Z"},
             {L"/cachedata/item[title='Full']/description", "<b>full</b>"},
             {L"/cachedata/item[title='Full']/date", "2009-06-01T07:00:00Z"},
             {L"/cachedata/item[title='Summary']/description", "Plain &lt;text&gt;"},
             {L"/cachedata/item[title='Summary']/date", "2009-05-31T22:00:00Z"},
             {L"/cachedata/item[title='Dc']/description", "a &amp; b"},
             {L"/cachedata/item[title='Dc']/date", ""},
             // A body without a namespace is read and made safe as the XHTML one is.
             {L"/cachedata/item[title='Plain body']/description", "<p>Said <b>plainly</b></p>"},
             {L"/cachedata/item[title='Xhtml body']/description", "<p>Said <b>plainly</b></p>"},
             {L"/cachedata/date", ""},
         }},
        {"rss-published.xml",
         {
             {L"/cachedata/description", "Tides daily"},
             {L"/cachedata/date", "2012-05-01T10:00:00Z"},
             {L"/cachedata/item[title='Xhtml']/description", "<p>safe <b>x</b> <i>y</i> description</p>"},
             {L"/cachedata/item[title='Inline']/description",
              "<p>Hi <b>there</b> <i>you</i>, <a href=\"http://example.test/p/x.html\">here</a></p>"},
             {L"/cachedata/item[title='Embed']/description", "<p>before after</p>"},
             {L"/cachedata/item[title='Summary']/description", "Other spelling"},
             {L"/cachedata/item[title='Subtitle']/description", "Only a subtitle"},
             {L"/cachedata/item[link='http://example.test/p/media']/title", "Media title"},
             {L"/cachedata/item[link='http://example.test/p/media']/description", "From the group"},
             {L"/cachedata/item[link='http://example.test/p/6']/title", "Rock \xE2\x80\x93 Roll"},
             {L"/cachedata/item[link='http://example.test/p/6']/description", "It\xE2\x80\x99s \xE2\x80\x93 done"},
         }},
        {"atom-published.xml",
         {
             {L"/cachedata/title", "News today"},
             {L"/cachedata/description", "Said quietly"},
             {L"/cachedata/item/title", "Video one"},
             {L"/cachedata/item/description", "<b>What</b> it shows"},
         }},
    };
    for (const auto& c : cases) {
        const std::string path = std::string("/feeds/") + c.fixture;
        m_server.SetRoute(path, HttpAnswer::Ok(Fixture(c.fixture)));
        CGetRSSRequest request(Url(path), L"", false);
        ProcessOnWorker(request);
        ASSERT_EQ(CGetRSSRequest::kStatusOk, request.Status()) << c.fixture;
        ASSERT_TRUE(request.Finish(m_podcasts, &m_host)) << c.fixture;
        const std::wstring file = GetCacheFilePath(request.Cache());
        ASSERT_FALSE(file.empty()) << c.fixture;
        CFeedCache cache(file, 50);
        ASSERT_TRUE(cache.HasContent()) << c.fixture;
        for (const auto& e : c.expects) {
            EXPECT_EQ(e.text, feedtest::SelectText(cache.GetDocument(), e.xpath))
                << c.fixture << " " << ts::Utf8(e.xpath);
        }
    }
}

// Feeds in the encodings people publish them in: the bytes are decoded by the byte order mark, the HTTP
// charset, the declaration and a sniff, and the text reaches the cache intact.
TEST_F(GetRSSRequestTest, FeedsInEveryCommonEncodingReachTheCacheAsText)
{
    const std::string japanese = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x8b\xe3\x83\xa5\xe3\x83\xbc"
                                 "\xe3\x82\xb9";
    const std::string russian = "\xd0\x9d\xd0\xbe\xd0\xb2\xd0\xbe\xd1\x81\xd1\x82\xd0\xb8";
    struct Case {
        const char* fixture;
        const char* contentType; // null: none
        std::string title;
    } cases[] = {
        {"load/big5.xml", nullptr, "\xe4\xb8\xad\xe6\x96\x87\xe6\x96\xb0\xe8\x81\x9e"},
        {"load/euc-jp.xml", "text/xml", japanese},
        {"load/euc-kr.xml", nullptr, "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4 \xeb\x89\xb4\xec\x8a\xa4"},
        {"load/gb2312.xml", nullptr, "\xe4\xb8\xad\xe6\x96\x87\xe6\x96\xb0\xe9\x97\xbb"},
        {"load/koi8-r.xml", nullptr, russian},
        {"load/shift_jis.xml", "application/rss+xml", japanese},
        {"load/tis-620.xml", nullptr,
         "\xe0\xb8\x82\xe0\xb9\x88\xe0\xb8\xb2\xe0\xb8\xa7\xe0\xb9\x84\xe0\xb8\x97\xe0\xb8\xa2"},
        {"load/utf-32.xml", nullptr,
         "\xc3\x9cn\xc3\xaf"
         "c\xc3\xb6"
         "d\xc3\xa9 \xf0\x9d\x84\x9e"},
        // Declared ISO-8859-1, but the quotes and the dash are windows-1252's.
        {"load/latin1-c1.xml", nullptr, "\xe2\x80\x9cQuoted\xe2\x80\x9d \xe2\x80\x93 caf\xc3\xa9"},
        // No declaration: the charset of the XML media type tells.
        {"load/http-koi8-r.xml", "application/rss+xml; charset=KOI8-R", russian},
        // The media type's charset is authoritative over the declaration.
        {"load/koi8-r.xml", "text/xml; charset=\"koi8-r\"", russian},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = "/e" + std::to_string(n++) + "/feed.xml";
        HttpAnswer answer = HttpAnswer::Ok(Fixture(c.fixture));
        if (c.contentType) {
            answer.headers.push_back({"Content-Type", c.contentType});
        }
        m_server.SetRoute(path, answer);
        CGetRSSRequest request(Url(path), L"", false);
        ProcessOnWorker(request);
        ASSERT_EQ(CGetRSSRequest::kStatusOk, request.Status()) << c.fixture;
        EXPECT_EQ(c.title, Join(FileTexts(request.FeedFile(), L"/cachedata/title"))) << c.fixture;
        EXPECT_EQ(c.title, Join(FileTexts(request.FeedFile(), L"/cachedata/item/title"))) << c.fixture;
    }
}

// What liberal readers take, the strict load refused: one repair and one more load, with the first reason
// in the trace; a feed that still does not load keeps the old cache.
TEST_F(GetRSSRequestTest, RefusedMarkupIsRepairedOnceAndTheReasonIsTraced)
{
    const std::wstring trace = m_scratch / L"trace.log";
    ts::TraceToFile tracing(trace);
    struct Case {
        const char* fixture;
        int status;
        const char* title;
        const char* link;
    } cases[] = {
        {"load/html-entities.xml", CGetRSSRequest::kStatusOk, "Caf\xc3\xa9 & bar", "http://example.invalid/1"},
        {"load/bare-ampersand.xml", CGetRSSRequest::kStatusOk, "One", "http://example.invalid/item?x=1&y=2"},
        {"load/unrepairable.xml", CGetRSSRequest::kStatusFailed, nullptr, nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        ::DeleteFileW(trace.c_str());
        const std::string path = "/r" + std::to_string(n++) + "/feed.xml";
        m_server.SetRoute(path, HttpAnswer::Ok(Fixture(c.fixture)));
        CGetRSSRequest request(Url(path), L"", false);
        ProcessOnWorker(request);
        ASSERT_EQ(c.status, request.Status()) << c.fixture;
        std::wstring all;
        for (const auto& line : ts::ReadTraceLines(trace)) {
            all += line.context + L" " + line.text + L"\n";
        }
        EXPECT_NE(std::wstring::npos, all.find(L"did not load as it stands: ")) << c.fixture << "\n" << ts::Utf8(all);
        // The parser's place, or what is known of the text where it gives none.
        EXPECT_TRUE(all.find(L"(line ") != std::wstring::npos || all.find(L"no reason given (") != std::wstring::npos)
            << c.fixture << "\n"
            << ts::Utf8(all);
        if (c.title) {
            EXPECT_EQ(c.title, Join(FileTexts(request.FeedFile(), L"/cachedata/item/title"))) << c.fixture;
            EXPECT_EQ(c.link, Join(FileTexts(request.FeedFile(), L"/cachedata/item/link"))) << c.fixture;
        } else {
            EXPECT_NE(std::wstring::npos, all.find(L"still no document")) << ts::Utf8(all);
        }
    }
}

TEST_F(GetRSSRequestTest, OneBadServerIsBoundedInSizeTimeAndRedirects)
{
    const std::wstring trace = m_scratch / L"trace.log";
    ts::TraceToFile tracing(trace);
    auto traced = [&](const wchar_t* what) {
        std::wstring all;
        for (const auto& line : ts::ReadTraceLines(trace)) {
            all += line.text + L"\n";
        }
        return all.find(what) != std::wstring::npos;
    };

    // A huge announced length with a small body sizes no huge file.
    HttpAnswer liar = HttpAnswer::Ok(Fixture("rss2.xml"));
    liar.contentLength = false;
    liar.headers.push_back({"Content-Length", "2147483647"});
    m_server.SetRoute("/liar.xml", liar);
    {
        CGetRSSRequest request(Url("/liar.xml"), L"", false);
        CWinInetWrapper wrapper(-1);
        std::wstring file;
        request.FetchFeed(wrapper, file);
        for (const auto& f : TempFiles(m_data.Cache())) {
            WIN32_FILE_ATTRIBUTE_DATA data = {};
            ASSERT_TRUE(::GetFileAttributesExW(f.c_str(), GetFileExInfoStandard, &data));
            EXPECT_EQ(0u, data.nFileSizeHigh);
            EXPECT_LT(data.nFileSizeLow, 1024u * 1024u);
        }
        if (!file.empty()) {
            ::DeleteFileW(file.c_str());
        }
    }

    // A body above the limit is not read to its end.
    testhooks::SetFeedBodyLimit(4096);
    m_server.SetRoute("/big.xml", HttpAnswer::Ok(std::string(200000, ' ') + Fixture("rss2.xml")));
    {
        CGetRSSRequest request(Url("/big.xml"), L"", false);
        ProcessOnWorker(request);
        EXPECT_EQ(CGetRSSRequest::kStatusFailed, request.Status());
        EXPECT_TRUE(traced(L"the body has more than 4096 bytes"));
    }
    testhooks::SetFeedBodyLimit(0);

    // A server that sends a little and then holds the rest is cut off at the deadline, though it never
    // stalls for the stall limit.
    testhooks::SetFeedDeadline(1500);
    HttpAnswer slow = HttpAnswer::Ok(Fixture("rss2.xml"));
    slow.holdAfterBytes = 100;
    m_server.SetRoute("/slow.xml", slow);
    {
        CGetRSSRequest request(Url("/slow.xml"), L"", false);
        const DWORD start = ::GetTickCount();
        ProcessOnWorker(request);
        EXPECT_EQ(CGetRSSRequest::kStatusFailed, request.Status());
        EXPECT_LT(::GetTickCount() - start, kBoundMs);
        EXPECT_TRUE(traced(L"passed its deadline of 1500 ms"));
    }
    m_server.ReleaseHeld();
    testhooks::SetFeedDeadline(0);

    // A redirect loop makes a handful of requests; a short chain is followed.
    m_server.SetRoute("/loop.xml", HttpAnswer::Redirect(Url("/loop.xml")));
    m_server.SetRoute("/hop.xml", HttpAnswer::Redirect(L"/r/feed.xml", 301));
    m_server.SetRoute("/r/feed.xml", HttpAnswer::Ok(Fixture("rss2.xml")));
    {
        CGetRSSRequest request(Url("/loop.xml"), L"", false);
        ProcessOnWorker(request);
        EXPECT_EQ(CGetRSSRequest::kStatusFailed, request.Status());
        EXPECT_EQ(size_t(CWinInetWrapper::kMaxRedirects + 1), m_server.RequestsTo("/loop.xml").size());
        EXPECT_TRUE(traced(L"redirects"));
    }
    {
        CGetRSSRequest request(Url("/hop.xml"), L"", false);
        ProcessOnWorker(request);
        EXPECT_EQ(CGetRSSRequest::kStatusOk, request.Status());
        EXPECT_EQ("Harbour Notes", Join(FileTexts(request.FeedFile(), L"/cachedata/title")));
    }
}

// A site icon whose header announces a picture far beyond the icon limit is refused before anything
// decodes it, and the request's files go with it.
TEST_F(GetRSSRequestTest, AnIconThatAnnouncesAHugePictureLeavesNoFilesBehind)
{
    std::string png = PngFile(m_scratch / L"icon.png");
    ASSERT_GT(png.size(), 24u);
    // IHDR's width and height, big-endian, at 16 and 20: 60,000 x 60,000.
    for (size_t at : {size_t(16), size_t(20)}) {
        png[at] = 0;
        png[at + 1] = 0;
        png[at + 2] = char(0xEA);
        png[at + 3] = char(0x60);
    }
    // With the header chunk's checksum right, so that the decoder believes the header.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 12; i < 29; ++i) {
        crc ^= std::uint8_t(png[i]);
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    crc = ~crc;
    for (int k = 0; k < 4; ++k) {
        png[29 + k] = char(crc >> (24 - 8 * k));
    }
    m_server.SetRoute("/huge/feed.xml", HttpAnswer::Ok(Fixture("rss2.xml")));
    m_server.SetRoute("/huge/favicon.ico", HttpAnswer::Ok(png));
    {
        CGetRSSRequest request(Url("/huge/feed.xml"), L"", false);
        ProcessOnWorker(request);
        EXPECT_EQ(CGetRSSRequest::kStatusOk, request.Status());
        EXPECT_TRUE(request.FaviconFile().empty());
        EXPECT_EQ(std::vector<std::wstring>{request.FeedFile()}, TempFiles(m_data.Cache()));
    }
    EXPECT_TRUE(TempFiles(m_data.Cache()).empty());
}

// The staged board refreshing feeds and answering podcast commands: the movie script sends the commands,
// the loopback server (in this process) serves the feeds, icons and enclosures, and the test reads the
// call log, the message boxes and the per-user files afterwards.
#include "tests/support/E2eFixture.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/PictureFixtures.h"
#include "base/XmlDoc.h"

#include <winsock2.h>

#include <algorithm>
#include <map>

using ts::HttpAnswer;

namespace {

constexpr DWORD kReplyBoundMs = 60000;

struct Reply {
    std::wstring target, label, xml;
};

std::string Fixture(const char* name)
{
    std::wstring path = ts::Wide(std::string(FEEDS_FIXTURES) + "/" + name);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return ts::ReadFileOr(L"Z:" + path, "<missing fixture>");
}

// A 2 x 2, 32-bit icon file as sites serve it.
std::string IcoFile()
{
    std::string pixels;
    for (int i = 0; i < 4; ++i) {
        pixels += std::string{char(0x10), char(0x20), char(0x30), char(0xFF)};
    }
    return ts::IcoFile(2, 2, pixels);
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    size_t at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

class FeedsE2eTest : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        ASSERT_TRUE(m_server.Ok());
        ClearPodcastFolder();
        ASSERT_TRUE(ts::MakeDirs(Cache()));
        // The British texts, so that the message boxes can be compared with the library's strings.
        ASSERT_TRUE(ts::WriteFileBytes(User(L"data.xml"), "<conf_data><locale>gbr</locale></conf_data>"));
    }
    void TearDown() override
    {
        E2eTest::TearDown();
        ClearPodcastFolder();
    }

    static std::wstring User(const std::wstring& relative) { return ts::UserModulesDir() + L"\\" + relative; }
    static std::wstring Cache() { return User(L"RSS\\Cache"); }
    static std::wstring PodcastFolder() { return ts::KnownFolder(CSIDL_PROFILE) + L"\\Pellux Daytide\\RSS"; }
    static void ClearPodcastFolder() { ts::RemoveTree(PodcastFolder()); }

    // One run of the board playing the steps; waits for `replies` replies of the movie, then closes it.
    void RunBoard(const std::vector<std::wstring>& steps, size_t replies, DWORD boundMs = kReplyBoundMs)
    {
        std::wstring script = L"wait 200\n";
        for (const auto& step : steps) {
            script += step + L"\n";
        }
        ASSERT_TRUE(ts::WriteFileBytes(User(L"main.swf"), ts::Utf8(script)));
        ::DeleteFileW(m_flashLog.c_str());
        ::DeleteFileW(m_plvLog.c_str());
        HANDLE board = Start();
        ASSERT_NE(nullptr, board);
        EXPECT_TRUE(ts::WaitUntil([&] { return Replies().size() >= replies; }, boundMs, 100))
            << Replies().size() << " replies";
        EXPECT_FALSE(Close(board).timedOut);
    }
    static std::wstring Command(const std::wstring& target, const std::wstring& xml)
    {
        return L"fscommand\t" + target + L"\t" + xml;
    }
    static std::wstring Channel(const std::wstring& link, const std::wstring& cache = L"")
    {
        return L"<channel><link>" + link + L"</link>" + (cache.empty() ? L"" : L"<cache>" + cache + L"</cache>") +
               L"</channel>";
    }
    // The movie's calls: each label with the variable set just before it.
    std::vector<Reply> Replies() const
    {
        std::vector<Reply> replies;
        std::wstring xml;
        for (const auto& line : FlashLog()) {
            auto fields = fw::SplitLogLine(line);
            if (fields.size() == 3 && fields[0] == L"SetVariable") {
                xml = fields[2];
            } else if (fields.size() == 3 && fields[0] == L"TCallLabel") {
                replies.push_back({fields[1], fields[2], xml});
            }
        }
        return replies;
    }
    // The `onRefreshRSS` replies by link: "cache size status".
    std::map<std::wstring, std::wstring> Refreshes() const
    {
        std::map<std::wstring, std::wstring> byLink;
        for (const auto& r : Replies()) {
            if (r.label != L"onRefreshRSS" || r.target != L"_root.news") {
                continue;
            }
            auto text = [&](const wchar_t* tag) {
                std::wstring open = std::wstring(L"<") + tag + L">";
                size_t a = r.xml.find(open);
                size_t b = r.xml.find(std::wstring(L"</") + tag + L">");
                return a == std::wstring::npos || b == std::wstring::npos
                           ? std::wstring(L"-")
                           : r.xml.substr(a + open.size(), b - a - open.size());
            };
            byLink[text(L"link")] = text(L"cache") + L" " + text(L"cachesize") + L" " + text(L"status");
        }
        return byLink;
    }
    std::vector<std::wstring> Boxes() const
    {
        std::vector<std::wstring> boxes;
        for (const auto& line : PlvLog()) {
            auto fields = fw::SplitLogLine(line);
            if (fields.size() == 4 && fields[0] == L"PalvoMessageBox") {
                boxes.push_back(fields[3]);
            }
        }
        return boxes;
    }
    // The texts the XPath selects in the file, joined by " | "; "<unreadable>" when it does not load.
    static std::string Texts(const std::wstring& path, const std::wstring& xpath)
    {
        fw::ScopedCoInit com;
        CXmlDoc doc;
        if (doc.Create(kXmlFromOutside) != S_OK || doc.LoadFile(path) != S_OK) {
            return "<unreadable>";
        }
        fw::ComPtr<IXMLDOMNodeList> nodes;
        long count = 0;
        if (SelectXmlNodes(doc.Get(), xpath, nodes) != S_OK || FAILED(nodes->get_length(&count))) {
            return "";
        }
        std::string joined;
        for (long i = 0; i < count; ++i) {
            fw::ComPtr<IXMLDOMNode> node;
            std::wstring text;
            if (nodes->get_item(i, node.Put()) == S_OK && SUCCEEDED(GetXmlNodeText(node.Get(), text))) {
                joined += (i ? " | " : "") + ts::Utf8(text);
            }
        }
        return joined;
    }
    static size_t TempFiles()
    {
        size_t n = 0;
        WIN32_FIND_DATAW data;
        HANDLE find = ::FindFirstFileW((Cache() + L"\\*.tmp").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                ++n;
            } while (::FindNextFileW(find, &data));
            ::FindClose(find);
        }
        return n;
    }

    ts::LoopbackHttpServer m_server;
};

} // namespace

TEST_F(FeedsE2eTest, RefreshOfEveryKindOfChannelAnswersEachOnceAndASecondRefreshMerges)
{
    const std::string rss2 = Fixture("rss2.xml");
    // The second answer: a new date, the first headline gone, a new one in front.
    std::string rss2Next = Replace(rss2, "Tue, 03 Jan 2006 09:30:00 +0900", "Wed, 04 Jan 2006 09:30:00 +0900");
    size_t ferry = rss2Next.find("<item>");
    size_t storm = rss2Next.find("<item>", ferry + 1);
    rss2Next.replace(ferry, storm - ferry,
                     "<item><title>Harbour closed</title><link>http://example.test/harbour/closed</link>"
                     "<pubDate>Wed, 04 Jan 2006 08:00:00 +0900</pubDate></item>\n    ");
    m_server.SetRoute("/news/rss2.xml", {HttpAnswer::Ok(rss2), HttpAnswer::Ok(rss2Next)});
    m_server.SetRoute("/news/favicon.ico", HttpAnswer::Ok(IcoFile()));
    // RSS 1.0 finds its site's icon one folder up.
    m_server.SetRoute("/garden/daily/feed.rdf", HttpAnswer::Ok(Fixture("rss1.rdf")));
    m_server.SetRoute("/garden/favicon.ico", HttpAnswer::Ok(IcoFile()));
    m_server.SetRoute("/broken/feed.xml", HttpAnswer::Ok("<rss version=\"2.0\"><channel><title>Cut"));
    // Atom on the second host; no icon anywhere on its way up.
    m_server.SetRoute("/sky/atom.xml", HttpAnswer::Ok(Fixture("atom.xml")));

    const std::wstring linkRss2 = m_server.Url(0, "/news/rss2.xml");
    const std::wstring linkRss1 = m_server.Url(0, "/garden/daily/feed.rdf");
    const std::wstring linkAtom = m_server.Url(1, "/sky/atom.xml");
    const std::wstring linkMissing = m_server.Url(0, "/missing/feed.xml");
    const std::wstring linkBroken = m_server.Url(0, "/broken/feed.xml");

    // The settings program's list of the channels; one names a cache file that is gone.
    std::string opml = "<opml version=\"1.0\"><head><title>Pellux Daytide RSS channels</title></head><body>";
    for (const auto& link : {linkRss2, linkRss1, linkAtom, linkMissing, linkBroken}) {
        opml += "<outline text=\"t\" type=\"rss\" xmlUrl=\"" + ts::Utf8(link) + "\" title=\"" +
                (link == linkRss1 ? "My garden" : "") + "\"" +
                (link == linkMissing ? " cachePath=\"RSS/Cache/9.xml\" cacheSize=\"4\"" : "") + "/>";
    }
    opml += "</body></opml>";
    const std::wstring list = Cache() + L"\\channels.opml";
    ASSERT_TRUE(ts::WriteFileBytes(list, opml));
    ASSERT_TRUE(ts::WriteFileBytes(User(L"x.xml"), "<mine/>"));

    // First refresh. (A server that never answers is given up by the feed module's stall limit, shown where
    // that limit can be made short.)
    RunBoard(
        {Command(L"_root.news", L"<arg><msg>getRSS</msg><maxitem>3</maxitem>" + Channel(linkRss2) + Channel(linkRss1) +
                                    Channel(linkAtom) + Channel(linkMissing) + Channel(linkBroken) + L"</arg>")},
        5);
    std::map<std::wstring, std::wstring> first = {
        {linkRss2, L"RSS/Cache/1.xml 3 OK"}, {linkRss1, L"RSS/Cache/2.xml 2 OK"}, {linkAtom, L"RSS/Cache/3.xml 3 OK"},
        {linkMissing, L" -1 Failed"},        {linkBroken, L" -1 Failed"},
    };
    EXPECT_EQ(first, Refreshes());
    EXPECT_EQ(5u, Replies().size());

    EXPECT_EQ("Ferry timetable changes | Storm warning | Lighthouse open day",
              Texts(User(L"RSS\\Cache\\1.xml"), L"/cachedata/item/title"));
    EXPECT_EQ("Roses | Tulips", Texts(User(L"RSS\\Cache\\2.xml"), L"/cachedata/item/title"));
    EXPECT_EQ("Night Sky \xe2\x98\xbe \xe5\xa4\x9c\xe7\xa9\xba",
              Texts(User(L"RSS\\Cache\\3.xml"), L"/cachedata/title"));
    // Saved for the movie with line feeds only.
    EXPECT_EQ(std::string::npos, ts::ReadFileOr(User(L"RSS\\Cache\\1.xml")).find('\r'));
    const std::string icon = ts::ReadFileOr(User(L"RSS\\Cache\\1.swf"));
    EXPECT_EQ("FWS", icon.substr(0, 3));
    EXPECT_EQ("FWS", ts::ReadFileOr(User(L"RSS\\Cache\\2.swf")).substr(0, 3));
    EXPECT_FALSE(ts::Exists(User(L"RSS\\Cache\\3.swf")));
    EXPECT_EQ(0u, TempFiles());
    for (const char* icon :
         {"/news/favicon.ico", "/garden/daily/favicon.ico", "/garden/favicon.ico", "/sky/favicon.ico"}) {
        EXPECT_EQ(1u, m_server.RequestsTo(icon).size()) << icon;
    }
    // Atom's walk ends at the root; the other sites stopped where they found theirs.
    EXPECT_EQ(1u, m_server.RequestsTo("/favicon.ico").size());

    // The channel list: cache attributes of the written channels, the feed's title where the user has none,
    // and the start-up's removal of the attributes of a file that is gone.
    EXPECT_EQ("RSS/Cache/1.xml | RSS/Cache/2.xml | RSS/Cache/3.xml", Texts(list, L"//outline/@cachePath"));
    EXPECT_EQ("3 | 2 | 3", Texts(list, L"//outline/@cacheSize"));
    EXPECT_EQ("Harbour Notes | My garden | Night Sky \xe2\x98\xbe \xe5\xa4\x9c\xe7\xa9\xba |  | ",
              Texts(list, L"//outline/@title"));
    EXPECT_EQ("Harbour Notes | Garden Diary | Night Sky \xe2\x98\xbe \xe5\xa4\x9c\xe7\xa9\xba | t | t",
              Texts(list, L"//outline/@text"));

    // Second refresh with the movie's cache names, maxitem 5: the new headline first, the one that left the
    // feed kept behind the feed's own; unchanged feeds keep their files. A cache name that leads out of the
    // cache folder is dropped and touches nothing.
    const std::string garden = ts::ReadFileOr(User(L"RSS\\Cache\\2.xml"));
    const std::string gardenIcon = ts::ReadFileOr(User(L"RSS\\Cache\\2.swf"));
    RunBoard(
        {Command(L"_root.news", L"<arg><msg>getRSS</msg><maxitem>5</maxitem>" + Channel(linkRss2, L"RSS/Cache/1.xml") +
                                    Channel(linkRss1, L"RSS/Cache/2.xml") + Channel(linkAtom, L"RSS/Cache/3.xml") +
                                    Channel(linkMissing, L"RSS/Cache/../../x.xml") + L"</arg>")},
        4);
    std::map<std::wstring, std::wstring> second = {
        {linkRss2, L"RSS/Cache/1.xml 5 OK"},
        {linkRss1, L"RSS/Cache/2.xml 2 OK"},
        {linkAtom, L"RSS/Cache/3.xml 3 OK"},
        {linkMissing, L" -1 Failed"},
    };
    EXPECT_EQ(second, Refreshes());
    EXPECT_EQ("Harbour closed | Storm warning | Lighthouse open day | Undated | Ferry timetable changes",
              Texts(User(L"RSS\\Cache\\1.xml"), L"/cachedata/item/title"));
    EXPECT_EQ(garden, ts::ReadFileOr(User(L"RSS\\Cache\\2.xml")));
    EXPECT_EQ(gardenIcon, ts::ReadFileOr(User(L"RSS\\Cache\\2.swf")));
    EXPECT_EQ("FWS", ts::ReadFileOr(User(L"RSS\\Cache\\1.swf")).substr(0, 3));
    EXPECT_EQ("5 | 2 | 3", Texts(list, L"//outline/@cacheSize"));
    EXPECT_EQ("<mine/>", ts::ReadFileOr(User(L"x.xml")));
    EXPECT_FALSE(ts::Exists(User(L"RSS\\Cache\\4.xml")));
    EXPECT_EQ(0u, TempFiles());
}

// A channel list the board cannot read (cut short) is left as it is: the refresh answers the movie, and
// neither the start-up's clean-up nor the record of the refresh writes the list.
TEST_F(FeedsE2eTest, AListTheBoardCannotReadIsLeftAsItIs)
{
    m_server.SetRoute("/news/rss2.xml", HttpAnswer::Ok(Fixture("rss2.xml")));
    const std::wstring link = m_server.Url(0, "/news/rss2.xml");
    const std::string cut = "<opml version=\"1.0\"><head><title>Pellux Daytide RSS channels</title></head><body>"
                            "<outline text=\"t\" type=\"rss\" xmlUrl=\"" +
                            ts::Utf8(link) + "\"/><outline text=";
    const std::wstring list = Cache() + L"\\channels.opml";
    ASSERT_TRUE(ts::WriteFileBytes(list, cut));
    RunBoard({Command(L"_root.news", L"<arg><msg>getRSS</msg><maxitem>3</maxitem>" + Channel(link) + L"</arg>")}, 1);
    EXPECT_EQ((std::map<std::wstring, std::wstring>{{link, L"RSS/Cache/1.xml 3 OK"}}), Refreshes());
    EXPECT_EQ(cut, ts::ReadFileOr(list));
}

// Any site can serve a favicon that ends a decoder that trusts it: a GIF without any colour table ended the
// board inside Wine's decoder. The board stays up, the channel's headlines are shown without an icon, and the
// channel behind it is answered too.
TEST_F(FeedsE2eTest, ASiteWhoseIconEndsTheDecoderLeavesTheBoardUpWithItsHeadlines)
{
    m_server.SetRoute("/tides/rss2.xml", HttpAnswer::Ok(Fixture("rss2.xml")));
    m_server.SetRoute("/tides/favicon.ico", HttpAnswer::Ok(picturefixtures::Gif(false, false)));
    m_server.SetRoute("/garden/daily/feed.rdf", HttpAnswer::Ok(Fixture("rss1.rdf")));
    m_server.SetRoute("/garden/favicon.ico", HttpAnswer::Ok(IcoFile()));
    const std::wstring tides = m_server.Url(0, "/tides/rss2.xml");
    const std::wstring garden = m_server.Url(0, "/garden/daily/feed.rdf");
    RunBoard({Command(L"_root.news",
                      L"<arg><msg>getRSS</msg><maxitem>3</maxitem>" + Channel(tides) + Channel(garden) + L"</arg>")},
             2);
    std::map<std::wstring, std::wstring> answered = {{tides, L"RSS/Cache/1.xml 3 OK"},
                                                     {garden, L"RSS/Cache/2.xml 2 OK"}};
    EXPECT_EQ(answered, Refreshes());
    EXPECT_EQ(1u, m_server.RequestsTo("/tides/favicon.ico").size());
    EXPECT_EQ("Ferry timetable changes | Storm warning | Lighthouse open day",
              Texts(User(L"RSS\\Cache\\1.xml"), L"/cachedata/item/title"));
    EXPECT_FALSE(ts::Exists(User(L"RSS\\Cache\\1.swf")));
    EXPECT_EQ("FWS", ts::ReadFileOr(User(L"RSS\\Cache\\2.swf")).substr(0, 3));
    EXPECT_EQ(0u, TempFiles());
}

TEST_F(FeedsE2eTest, PodcastCommandsAnswerTheMovieAndFailuresShowTheirMessages)
{
    const std::string audio(5000, 'a');
    m_server.SetRoute("/ep1.mp3", HttpAnswer::Ok(audio));
    const std::wstring ep1 = m_server.Url(0, "/ep1.mp3");
    const std::wstring ep2 = m_server.Url(0, "/ep2.mp3"); // 404
    const std::wstring unknown = m_server.Url(0, "/other.mp3");
    // The enclosures the board knew of at its last end.
    std::string pil = "<podcastItemList>\r\n";
    for (const auto& url : {ep1, ep2}) {
        pil += "\t<podcastItem url=\"" + ts::Utf8(url) + "\" type=\"audio/mpeg\" localPath=\"\" played=\"false\"/>\r\n";
    }
    pil += "</podcastItemList>";
    ASSERT_TRUE(ts::WriteFileBytes(Cache() + L"\\pil.xml", pil));

    auto cache = [](const std::wstring& url, const wchar_t* extra) {
        return Command(L"_root.pod",
                       L"<arg><msg>getPodcastCache</msg><podcast url=\"" + url + L"\"" + extra + L"/></arg>");
    };
    auto status = [](const std::wstring& url, const wchar_t* extra) {
        return Command(L"_root.pod",
                       L"<arg><msg>getsetPodcastStatus</msg><podcast url=\"" + url + L"\"" + extra + L"/></arg>");
    };
    // The played mark comes once the download has ended: the end of a download marks an item not played.
    RunBoard({cache(ep1, L""), cache(ep2, L" download=\"true\""), cache(unknown, L""),
              cache(unknown, L" download=\"cancel\""), status(unknown, L""), L"wait 3000",
              status(ep1, L" played=\"yes\""), cache(ep1, L" download=\"false\"")},
             7);
    std::vector<std::wstring> got;
    std::wstring path;
    for (const auto& r : Replies()) {
        EXPECT_EQ(L"_root.pod", r.target);
        std::wstring xml = r.xml;
        size_t at = xml.find(L" path=\"");
        if (at != std::wstring::npos) {
            size_t end = xml.find(L'"', at + 7);
            path = xml.substr(at + 7, end - at - 7);
            xml.replace(at + 7, end - at - 7, L"{path}");
        }
        got.push_back(r.label + L" " + xml);
    }
    auto podcast = [](const wchar_t* label, const std::wstring& url, const wchar_t* rest) {
        return std::wstring(label) + L" <arg><podcast url=\"" + url + L"\" status=\"" + rest + L"/></arg>";
    };
    // The answers that come at once, in order; the downloads' answers when they end.
    std::vector<std::wstring> immediate = {
        podcast(L"setPodcastCache", unknown, L"Failed\""),
        podcast(L"setPodcastCache", unknown, L"Canceled\""),
        podcast(L"setPodcastStatus", unknown, L"NotYet\""),
        podcast(L"setPodcastStatus", ep1, L"Played\""),
    };
    // The download's own answer and the later query's.
    const std::wstring ep1Ok = podcast(L"setPodcastCache", ep1, L"OK\" path=\"{path}\"");
    std::vector<std::wstring> inOrder;
    for (const auto& g : got) {
        if (std::find(immediate.begin(), immediate.end(), g) != immediate.end()) {
            inOrder.push_back(g);
        }
    }
    EXPECT_EQ(immediate, inOrder);
    EXPECT_EQ(2, std::count(got.begin(), got.end(), ep1Ok));
    EXPECT_EQ(1, std::count(got.begin(), got.end(), podcast(L"setPodcastCache", ep2, L"Failed\"")));
    EXPECT_EQ(ep1Ok, got.back());
    EXPECT_EQ(7u, got.size());
    // The file lies in the podcast folder; the list written at the end keeps it and its played state.
    EXPECT_EQ(audio, ts::ReadFileOr(path));
    EXPECT_EQ(0u, path.find(PodcastFolder() + L"\\"));
    EXPECT_EQ(ts::Utf8(path) + " | ", Texts(Cache() + L"\\pil.xml", L"//podcastItem/@localPath"));
    EXPECT_EQ("true | false", Texts(Cache() + L"\\pil.xml", L"//podcastItem/@played"));
    // Message 207 for the failed download and for the unknown enclosure.
    EXPECT_EQ(std::vector<std::wstring>(2, LanguageString(207)), Boxes());

    // Offline (the platform fake says so): the download and the feed answer "Disconnected", with message 206.
    m_extraEnv = {L"DAYTIDE_PLATFORM_FAKE=" + ts::PlatformFakeDll(),
                  L"PLATFORM_FAKE_SCRIPT=" + (m_dir / L"platform.txt")};
    ASSERT_TRUE(ts::WriteFileBytes(m_dir / L"platform.txt", "connected 0\n"));
    const std::wstring feed = m_server.Url(0, "/feed.xml");
    RunBoard({cache(ep2, L""), Command(L"_root.news", L"<arg><msg>getRSS</msg>" + Channel(feed) + L"</arg>")}, 2);
    got.clear();
    for (const auto& r : Replies()) {
        got.push_back(r.label + L" " + r.xml);
    }
    std::sort(got.begin(), got.end());
    std::vector<std::wstring> offline = {
        L"onRefreshRSS <arg><channel><link>" + feed +
            L"</link><cache></cache><cachesize>-1</cachesize><status>Disconnected</status></channel></arg>",
        podcast(L"setPodcastCache", ep2, L"Disconnected\""),
    };
    EXPECT_EQ(offline, got);
    EXPECT_EQ(std::vector<std::wstring>{LanguageString(206)}, Boxes());
    EXPECT_TRUE(m_server.RequestsTo("/feed.xml").empty());
}

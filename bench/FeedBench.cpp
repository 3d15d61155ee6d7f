// Benchmark of the feed refresh, run by hand, not by the test suite: 50 RSS 2.0 feeds of 50 to 500 items,
// each refreshed over HTTP from a loopback server in this process as the board does it:
//   fetch      CGetRSSRequest::FetchFeed (WinINet, into a temporary file);
//   transform  loading the feed, feed2cache.xslt through the board's compiled style sheet, the result saved;
//   merge      CFeedCache::Prepare (the worker's reading of both documents) and CFeedCache::Update of the
//              channel's earlier cache with the changed feed at the board's default item limit (merge, save,
//              trim); "ui" is Update alone, the share of the user-interface thread.
// bench/feed_bench.sh drives it: once the feeds are written to <folder>\feeds (the changed version of each, the
// very bytes the loopback server answers) it prints "ready", then for each feed number read from its standard
// input it refreshes that feed once and prints one tab-separated line of times in milliseconds. The script runs
// xsltproc on the same file between two such runs, so that both sides share one interleaved loop.
//
// To run it (build directory B, e.g. build-x; xsltproc installed by hand: apt-get install xsltproc):
//   cmake --build B --target feed_bench && tools/stage.sh B B/wine && tools/wineprefix.sh start B/wine
//   bench/feed_bench.sh B
#include "LoopbackHttpServer.h"
#include "core/base/DataFolders.h"
#include "core/base/XmlDoc.h"
#include "modules/feeds/FeedCache.h"
#include "modules/feeds/GetRSSRequest.h"
#include "modules/http/WinInetWrapper.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kFeeds = 50;
constexpr int kFewestItems = 50;
constexpr int kMostItems = 500;

double NowMs()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

class NullPodcasts : public IFeedPodcastList {
public:
    IFeedPodcastItem* FindOrAdd(IXMLDOMElement*) override { return nullptr; }
    void Remove(IXMLDOMElement*) override {}
};

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// An RSS 2.0 feed of `items` headlines, an hour apart, newest first. The next version (`shift` 1) has a tenth
// of new headlines on top, as many of the oldest gone and a later date: what a refresh usually finds.
std::string MakeFeed(int feed, int items, int shift)
{
    const int fresh = shift * std::max(1, items / 10);
    // Headline n was published n hours after 1 Jan 2025 00:00 UTC (a Wednesday), whichever version shows it.
    auto date = [](int n) {
        const int day = 1 + n / 24;
        char text[64];
        std::snprintf(text, sizeof(text), "%s, %02d %s 2025 %02d:00:00 +0000", kDays[(3 + day - 1) % 7], day,
                      kMonths[0], n % 24);
        return std::string(text);
    };
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\">\n<channel>\n<title>Bench feed " +
        std::to_string(feed) + "</title>\n<link>http://127.0.0.1/f" + std::to_string(feed) +
        "/</link>\n<description>Generated headlines &amp; notes</description>\n<lastBuildDate>" + date(items + fresh) +
        "</lastBuildDate>\n";
    for (int i = 0; i < items; ++i) {
        // Headline numbers count down from the newest; the next version adds `fresh` above the top.
        const int number = items + fresh - i;
        xml += "<item>\n<title>Headline " + std::to_string(number) + " of feed " + std::to_string(feed) +
               "</title>\n<link>http://127.0.0.1/f" + std::to_string(feed) + "/" + std::to_string(number) +
               "</link>\n<guid>urn:bench:" + std::to_string(feed) + ":" + std::to_string(number) +
               "</guid>\n<pubDate>" + date(number) + "</pubDate>\n<description>Item " + std::to_string(number) +
               ": a paragraph of text as feeds carry it, with &lt;b&gt;markup&lt;/b&gt; escaped, long enough to "
               "weigh about as much as a real summary does in a news feed.</description>\n";
        if (number % 10 == 0) {
            xml += "<enclosure url=\"http://127.0.0.1/f" + std::to_string(feed) + "/" + std::to_string(number) +
                   ".mp3\" length=\"123456\" type=\"audio/mpeg\"/>\n";
        }
        xml += "</item>\n";
    }
    xml += "</channel>\n</rss>\n";
    return xml;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    bool ok =
        ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
    ::CloseHandle(h);
    return ok;
}

// The board's transform of a fetched file: load, style sheet, result saved over the file. False on failure.
bool Transform(CGetRSSRequest& request, const std::wstring& file)
{
    CXmlDoc doc;
    return doc.Create(kXmlFromOutside) == S_OK && doc.LoadFile(file) == S_OK &&
           request.TransformToCache(doc) == CGetRSSRequest::kStatusOk && doc.Save(file) == S_OK;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: feed_bench.exe <work folder> <feed2cache.xslt>\n");
        return 2;
    }
    const std::wstring folder = argv[1];
    testhooks::SetFeedStyleSheet(argv[2]);
    testhooks::SetAppDataFolder(folder + L"\\appdata");
    ::CreateDirectoryW(folder.c_str(), nullptr);
    ::CreateDirectoryW((folder + L"\\appdata").c_str(), nullptr);
    ::CreateDirectoryW((folder + L"\\feeds").c_str(), nullptr);
    fw::ScopedCoInit com;
    ts::LoopbackHttpServer server;
    if (FAILED(com.Result()) || !server.Ok() || GetModuleDataFolder(true, L"RSS\\Cache").empty()) {
        std::fprintf(stderr, "feed_bench: no COM, no loopback server or no data folder\n");
        return 1;
    }
    NullPodcasts podcasts;

    // Each feed's channel cache as the earlier refresh left it, and a copy that every run starts from.
    struct Channel {
        int items = 0;
        size_t bytes = 0;
        std::wstring link;
        std::wstring cache;
        std::wstring baseline;
    };
    std::map<int, Channel> channels;
    const int limit = GetFeedItemLimit();
    for (int feed = 0; feed < kFeeds; ++feed) {
        Channel& channel = channels[feed];
        channel.items = kFewestItems + (kMostItems - kFewestItems) * feed / (kFeeds - 1);
        const std::string before = MakeFeed(feed, channel.items, 0);
        const std::string after = MakeFeed(feed, channel.items, 1);
        channel.bytes = after.size();
        const std::string path = "/f" + std::to_string(feed) + "/feed.xml";
        wchar_t name[32];
        std::swprintf(name, 32, L"\\feeds\\feed%02d.xml", feed);
        WriteBytes(folder + name, after);
        server.SetRoute(path, {ts::HttpAnswer::Ok(before), ts::HttpAnswer::Ok(after)});
        channel.link = server.Url(0, path);
        CGetRSSRequest first(channel.link, L"", false);
        CWinInetWrapper wrapper(-1);
        std::wstring file;
        int count = 0;
        std::wstring title, description;
        if (first.FetchFeed(wrapper, file) != 0 || !Transform(first, file) ||
            !CFeedCache::Update(channel.cache, limit, podcasts, false, count, title, description, file)) {
            std::fprintf(stderr, "feed_bench: feed %d did not make a cache\n", feed);
            return 1;
        }
        ::DeleteFileW(file.c_str());
        const std::wstring cachePath = GetCacheFilePath(channel.cache);
        channel.baseline = cachePath + L".baseline";
        ::CopyFileW(cachePath.c_str(), channel.baseline.c_str(), FALSE);
    }
    std::printf("ready\n");
    std::fflush(stdout);

    int feed = 0;
    while (std::scanf("%d", &feed) == 1) {
        const auto found = channels.find(feed);
        if (found == channels.end()) {
            std::fprintf(stderr, "feed_bench: no feed %d\n", feed);
            return 1;
        }
        const Channel& channel = found->second;
        CGetRSSRequest request(channel.link, channel.cache, false);
        CWinInetWrapper wrapper(-1);
        std::wstring file;
        double t0 = NowMs();
        bool ok = request.FetchFeed(wrapper, file) == 0;
        double t1 = NowMs();
        ok = ok && Transform(request, file);
        double t2 = NowMs();
        const std::wstring cachePath = GetCacheFilePath(channel.cache);
        ::CopyFileW(channel.baseline.c_str(), cachePath.c_str(), FALSE);
        std::wstring name = channel.cache;
        int count = 0;
        std::wstring title, description;
        double t3 = NowMs();
        std::unique_ptr<FeedMergeInput> prepared = ok ? CFeedCache::Prepare(channel.cache, file) : nullptr;
        double tUi = NowMs();
        ok = ok &&
             CFeedCache::Update(name, limit, podcasts, false, count, title, description, file, std::move(prepared));
        double t4 = NowMs();
        ::DeleteFileW(file.c_str());
        if (!ok || count != std::min(channel.items, limit)) {
            std::fprintf(stderr, "feed_bench: feed %d failed\n", feed);
            return 1;
        }
        std::printf("%d\t%d\t%u\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\n", feed, channel.items,
                    static_cast<unsigned>(channel.bytes), t1 - t0, t2 - t1, t4 - t3, t4 - t0, t4 - tUi);
        std::fflush(stdout);
    }
    testhooks::SetAppDataFolder(std::wstring());
    return 0;
}

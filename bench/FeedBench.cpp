// Benchmark of the feed refresh, run by hand, not by the test suite: RSS 2.0 feeds of 50 to 5,000 items, each
// refreshed from a native loopback server (bench/feed_server_native, started by the script) as the board's
// feed worker does it, step by step:
//   fetch      CGetRSSRequest::FetchFeed (WinINet, into a temporary file);
//   load       LoadFeedFile: the bytes decoded by our rules, the strict load (no repair is needed here);
//   sheet      feed2cache.xslt through the board's style sheet (CFeedStyleSheet), the result into a document;
//   reload     that document taking the feed's place (it was the text loaded as the cache document);
//   finish     FinishCacheDocument (sanitised markup, resolved links, the feed's date);
//   favicon    CGetRSSRequest::MakeFavicon: the site's icon asked for with the validators of the answer that
//              the channel's icon movie was made from, answered 304 (the movie kept); or, in a "full" round, whose
//              movie was changed on disk first, the icon fetched and turned into its movie as a new channel's is;
//   save       the cache document saved over the fetched file;
//   merge      CFeedCache::Prepare and Update into the channel's earlier cache at the board's default item
//              limit, and the icon movie's placing; "ui" is Update and the placing, the share of the
//              user-interface thread;
//   decode     feeddecode::DecodeFeed alone and repair feeddecode::RepairFeedMarkup alone on the same bytes,
//              outside the refresh: what the two steps cost beside the transform (the repair as if the strict
//              load had refused the feed).
// bench/feed_bench.sh drives it: it starts the server on <folder>\feeds and passes its port; once the feeds are
// written there (each feed's earlier version and its changed one, the bytes the server answers) and each
// channel has its earlier cache and its icon movie, this prints "ready", then for each feed number read from its
// standard input it refreshes that feed once and prints one tab-separated line of times in milliseconds;
// "full <n>" does the same after changing the write time of the channel's icon movie, so that the icon is
// fetched and converted in full (what every refresh of a changed feed cost before the icon was asked for with
// its validators). The script runs curl and
// xsltproc on the same bytes between two such runs, so that both sides share one interleaved loop.
//
// "same <n>" refreshes feed n once more as the board's worker and finishing step do it (CGetRSSRequest::Process
// and Finish) into a channel whose cache was made from the bytes the server still serves: the server answers the
// board's validators with 304, which is what a refresh of an unchanged feed costs; it prints one line, the whole
// refresh in milliseconds. The script times curl's conditional request (the saved ETag) beside it.
//
// After the rounds the script sends "steps": each step of one refresh is then timed alone, repeated, for every
// feed (MeasureSteps), so that the fixed costs (the connectivity answer, the fetches, the icon, the merge) stand
// beside the transform.
//
// "pair <n>" sets one refresh of feed n (as above, asking the system afresh whether it is connected) beside its
// floor, the same Windows calls made directly (see Floor), with the transform into a document and into text, the
// three taking turns at going first; it prints one line of the wholes and the steps. "caches <folder>" writes what
// the refreshes write into the folder, for a byte comparison with another build (feed_bench.sh bytes).
//
// "feed_bench.exe forms <sheet>" times the forms of the transform that MSXML offers instead (see MeasureForms).
// "feed_bench.exe sheets <old> <new> <rounds> <folder> [folder]" sets two versions of the sheet side by side on
// the same feeds and checks that their outputs are the same text (see CompareSheets; bench/sheet_bench.sh runs
// it); with "folder" only the folder's feeds, not the generated ones.
//
// To run it (build directory B, e.g. build-x):
//   cmake --build B --target feed_bench daytide_native && tools/stage.sh B B/wine && bench/feed_bench.sh B
#include "BenchSupport.h"
#include "WinInetCalls.h"
#include "base/DataFolders.h"
#include "base/XmlDoc.h"
#include "modules/feeds/FeedCache.h"
#include "modules/feeds/FeedCacheFinish.h"
#include "modules/feeds/FeedLoad.h"
#include "modules/feeds/FeedStyleSheet.h"
#include "modules/feeds/GetRSSRequest.h"
#include "modules/feeds/ImageToSwf.h"
#include "modules/feeds/decode/FeedDecode.h"
#include "modules/feeds/decode/FeedRepair.h"
#include "modules/http/WinInetWrapper.h"
#include "base/Connection.h"
#include "framework/Handles.h"
#include "tests/support/IcoFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The feed sizes of the table; the largest is the whole-refresh goal's feed.
constexpr int kFeedItems[] = {50, 200, 500, 2000, 5000};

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
        const int day = n / 24;
        const int month = std::min(11, day / 28);
        char text[64];
        std::snprintf(text, sizeof(text), "%s, %02d %s 2025 %02d:00:00 +0000", kDays[(3 + day) % 7],
                      1 + day - 28 * month, kMonths[month], n % 24);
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

// A 16 x 16 icon of 32-bit pixels, as sites serve it.
std::string MakeIcon()
{
    const std::uint32_t side = 16;
    std::string bgra;
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            const std::uint32_t i = (side - 1 - y) * side + x;
            bgra += std::string{char(i), char(0x40 + i / 4), char(0x80), char(0xFF)};
        }
    }
    return ts::IcoFile(side, side, bgra);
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

std::string ReadBytes(const std::wstring& path)
{
    std::string bytes;
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return bytes;
    }
    LARGE_INTEGER size = {};
    DWORD read = 0;
    if (::GetFileSizeEx(h, &size)) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        if (!bytes.empty() && !::ReadFile(h, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr)) {
            bytes.clear();
        }
    }
    ::CloseHandle(h);
    return bytes;
}

// A new write time for the file: it is no longer the one a refresh left.
bool TouchFile(const std::wstring& path)
{
    HANDLE h = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    const bool ok = ::SetFileTime(h, nullptr, nullptr, &now) != FALSE;
    ::CloseHandle(h);
    return ok;
}

// The times of one refresh, in milliseconds.
struct Times {
    double fetch = 0, load = 0, sheet = 0, reload = 0, finish = 0, favicon = 0, save = 0, merge = 0, ui = 0;
    double decode = 0, repair = 0;
};

// The worker's steps of CGetRSSRequest::Process, one by one, then the merge. False when a step failed.
// `cache` becomes the name the merge gave the cache file.
bool Refresh(CGetRSSRequest& request, const std::wstring& link, const std::wstring& sheet, std::wstring& cache,
             int limit, IFeedPodcastList& podcasts, int& count, Times& t)
{
    CWinInetWrapper wrapper(-1);
    std::wstring file;
    double t0 = bench::NowMs();
    if (request.FetchFeed(wrapper, file) != CGetRSSRequest::kStatusOk) {
        return false;
    }
    double t1 = bench::NowMs();
    CXmlDoc doc;
    FeedLoadInfo info;
    if (doc.Create(kXmlFromOutside) != S_OK || FAILED(doc.Get()->put_preserveWhiteSpace(VARIANT_TRUE)) ||
        !LoadFeedFile(doc, file, L"application/rss+xml", info) || info.repairs != 0) {
        return false;
    }
    double t2 = bench::NowMs();
    // As CGetRSSRequest::TransformToCacheDocument: into a document set up as the feed's, which takes its place.
    CXmlDoc output;
    if (output.Create(kXmlFromOutside) != S_OK || FAILED(output.Get()->put_preserveWhiteSpace(VARIANT_TRUE)) ||
        CFeedStyleSheet::Instance().TransformInto(doc.Get(), sheet, output.Get()) != S_OK) {
        return false;
    }
    double t3 = bench::NowMs();
    fw::ComPtr<IXMLDOMElement> root;
    if (output.Root(root) != S_OK) {
        return false;
    }
    doc.Swap(output);
    double t4 = bench::NowMs();
    if (FinishCacheDocument(doc.Get(), link, limit) != S_OK) {
        return false;
    }
    double t5 = bench::NowMs();
    request.MakeFavicon(wrapper);
    if (request.FaviconFile().empty() && !request.FaviconKept()) {
        return false;
    }
    double t6 = bench::NowMs();
    if (doc.Save(file) != S_OK) {
        return false;
    }
    double t7 = bench::NowMs();
    std::unique_ptr<FeedMergeInput> prepared = CFeedCache::Prepare(cache, file);
    double t8 = bench::NowMs();
    std::wstring title, description;
    const bool merged =
        CFeedCache::Update(cache, limit, podcasts, false, count, title, description, file, std::move(prepared));
    if (merged) {
        request.PlaceFavicon();
    }
    double t9 = bench::NowMs();
    ::DeleteFileW(file.c_str());
    t.fetch = t1 - t0;
    t.load = t2 - t1;
    t.sheet = t3 - t2;
    t.reload = t4 - t3;
    t.finish = t5 - t4;
    t.favicon = t6 - t5;
    t.save = t7 - t6;
    t.merge = t9 - t7;
    t.ui = t9 - t8;
    return merged;
}

// Median of `runs` timings of `job` alone, `setup` run untimed before each.
double MedianOf(int runs, const std::function<void()>& setup, const std::function<void()>& job)
{
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        setup();
        const double start = bench::NowMs();
        job();
        times.push_back(bench::NowMs() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Each step of one refresh of the channel timed alone, repeated (medians, ms): where the whole goes.
void MeasureSteps(int items, const std::wstring& link, const std::wstring& sheet, const std::wstring& cache,
                  const std::wstring& baseline, int limit, IFeedPodcastList& podcasts)
{
    const int runs = items > 1000 ? 5 : 21;
    const auto none = [] {};
    CGetRSSRequest request(link, cache, false);
    std::wstring file;
    {
        CWinInetWrapper wrapper(-1);
        if (request.FetchFeed(wrapper, file) != CGetRSSRequest::kStatusOk) {
            return;
        }
    }
    const double connected = MedianOf(runs, none, [] { (void)IsInternetConnectedNow(); });
    const double fetch = MedianOf(runs, none, [&] {
        CWinInetWrapper wrapper(-1);
        std::wstring again;
        if (request.FetchFeed(wrapper, again) == CGetRSSRequest::kStatusOk) {
            ::DeleteFileW(again.c_str());
        }
    });
    auto loadFeed = [&](CXmlDoc& doc) {
        FeedLoadInfo info;
        return doc.Create(kXmlFromOutside) == S_OK && SUCCEEDED(doc.Get()->put_preserveWhiteSpace(VARIANT_TRUE)) &&
               LoadFeedFile(doc, file, L"application/rss+xml", info);
    };
    const double load = MedianOf(runs, none, [&] {
        CXmlDoc doc;
        (void)loadFeed(doc);
    });
    CXmlDoc feed;
    std::wstring text;
    if (!loadFeed(feed) || CFeedStyleSheet::Instance().Transform(feed.Get(), sheet, text) != S_OK) {
        return;
    }
    const double transform = MedianOf(runs, none, [&] {
        std::wstring out;
        (void)CFeedStyleSheet::Instance().Transform(feed.Get(), sheet, out);
    });
    CXmlDoc output;
    const double reload = MedianOf(runs, none, [&] { (void)output.LoadXml(text); });
    const double finish = MedianOf(
        runs, [&] { (void)output.LoadXml(text); }, [&] { (void)FinishCacheDocument(output.Get(), link, limit); });
    const double save = MedianOf(runs, none, [&] { (void)output.Save(file); });
    double icon = 0;
    {
        CWinInetWrapper wrapper(-1);
        icon = MedianOf(runs, none, [&] {
            CGetRSSRequest other(link, cache, false);
            other.MakeFavicon(wrapper);
            other.DeleteFiles();
        });
    }
    const std::wstring cachePath = GetCacheFilePath(cache);
    const double cacheLoad = MedianOf(runs, none, [&] { CFeedCache loaded(cachePath, 0); });
    std::unique_ptr<FeedMergeInput> prepared;
    std::wstring name = cache;
    const double prepare = MedianOf(
        runs, [&] { ::CopyFileW(baseline.c_str(), cachePath.c_str(), FALSE); },
        [&] { prepared = CFeedCache::Prepare(cache, file); });
    const double update = MedianOf(
        runs,
        [&] {
            ::CopyFileW(baseline.c_str(), cachePath.c_str(), FALSE);
            prepared = CFeedCache::Prepare(cache, file);
            name = cache;
        },
        [&] {
            int count = 0;
            std::wstring title, description;
            (void)CFeedCache::Update(name, limit, podcasts, false, count, title, description, file,
                                     std::move(prepared));
        });
    ::CopyFileW(baseline.c_str(), cachePath.c_str(), FALSE);
    // The site icon's two parts: its fetch (the connectivity answer known) and its movie.
    const std::wstring folder = GetModuleDataFolder(true, L"RSS\\Cache");
    const std::wstring iconFile = folder + L"\\bench.ico";
    const std::wstring movieFile = folder + L"\\bench.swf";
    double iconFetch = 0;
    {
        CWinInetWrapper wrapper(-1);
        (void)request.FetchFavicon(wrapper, link, iconFile);
        iconFetch = MedianOf(runs, none, [&] { (void)request.FetchFavicon(wrapper, link, iconFile); });
    }
    const double movie = MedianOf(runs, none, [&] { (void)ConvertImageToSwf(iconFile, movieFile, 1); });
    // The icon's conditional request alone, answered 304: what of the kept icon's step is the request.
    double iconSame = 0;
    {
        CWinInetWrapper wrapper(-1);
        const std::wstring iconUrl = link.substr(0, link.rfind(L'/')) + L"/favicon.ico";
        if (wrapper.OpenURL(iconUrl, nullptr, true) == CWinInetWrapper::kOpenOk) {
            const std::wstring etag = wrapper.ETag();
            const std::wstring lastModified = wrapper.LastModifiedText();
            iconSame = MedianOf(
                runs, [&] { wrapper.SetValidators(etag, lastModified); },
                [&] { (void)wrapper.OpenURL(iconUrl, nullptr, true); });
        }
    }
    ::DeleteFileW(iconFile.c_str());
    ::DeleteFileW(movieFile.c_str());
    ::DeleteFileW(file.c_str());
    request.DeleteFiles();
    std::printf("%5d %9.2f %6.2f %6.2f %7.2f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %7.2f %7.2f %6.2f\n", items,
                connected, fetch, load, transform, reload, finish, save, icon, iconSame, iconFetch, movie, cacheLoad,
                prepare, update);
}

const IID kIidXslTemplate = {0x2933BF93, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

template <typename T> HRESULT CreateByProgId(const wchar_t* progId, const IID& iid, fw::ComPtr<T>& object)
{
    CLSID clsid;
    HRESULT hr = ::CLSIDFromProgID(progId, &clsid);
    return FAILED(hr) ? hr : ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object.PutVoid());
}

bool LoadSheet(const wchar_t* progId, const std::wstring& path, fw::ComPtr<IXMLDOMDocument2>& sheet)
{
    fw::ScopedVariant source;
    VARIANT* v = source.Put();
    v->vt = VT_BSTR;
    v->bstrVal = ::SysAllocString(path.c_str());
    VARIANT_BOOL loaded = VARIANT_FALSE;
    return SUCCEEDED(CreateByProgId(progId, kIidXmlDomDocument2, sheet)) &&
           SUCCEEDED(sheet->put_async(VARIANT_FALSE)) && SUCCEEDED(sheet->load(source.Get(), &loaded)) &&
           loaded == VARIANT_TRUE;
}

VARIANT Unknown(IUnknown* object)
{
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_UNKNOWN;
    v.punkVal = object;
    return v;
}

// The floor of a changed feed's refresh: the Windows calls that the refresh makes, made here directly and
// nothing of ours between them. The system's connectivity answer; the feed asked for on a session kept from round
// to round with the wrapper's request flags (cache writes allowed), its status and the wrapper's header queries,
// a temporary file made in the cache folder, pre-sized to the announced length, and the body written into it
// in blocks as large as the wrapper reads ahead; the site icon asked for with the validators of its last answer
// (answered 304); MSXML creating the feed's document with the feed's settings and loading the file; the compiled
// sheet transforming it, into a document set up alike (as the refresh transforms) or into text (as it did).
struct FloorTimes {
    double connected = 0, fetch = 0, icon = 0, load = 0, transform = 0;
    double iconFiles = 0; // not part of the whole
    double Whole() const { return connected + fetch + icon + load + transform; }
};

class Floor {
public:
    bool Start(const std::wstring& sheetPath, const std::wstring& iconUrl)
    {
        m_iconUrl = iconUrl;
        m_session = ::InternetOpenW(L"Microsoft Internet Explorer", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                                    INTERNET_FLAG_ASYNC);
        if (!m_session) {
            return false;
        }
        ::InternetSetStatusCallbackW(m_session, bench::WinInetProbeCallback);
        HINTERNET icon = Open(iconUrl, std::wstring());
        if (!icon) {
            return false;
        }
        m_iconHeaders = L"If-None-Match: " + Header(icon, HTTP_QUERY_ETAG) + L"\r\nIf-Modified-Since: " +
                        Header(icon, HTTP_QUERY_LAST_MODIFIED) + L"\r\n";
        ::InternetCloseHandle(icon);
        return LoadSheet(L"Msxml2.FreeThreadedDOMDocument", sheetPath, m_sheet) &&
               SUCCEEDED(CreateByProgId(L"Msxml2.XSLTemplate", kIidXslTemplate, m_template)) &&
               SUCCEEDED(m_template->putref_stylesheet(m_sheet.Get()));
    }

    ~Floor()
    {
        if (m_session) {
            ::InternetCloseHandle(m_session);
        }
    }

    // One refresh's calls for the feed at `url`, the file made in `folder`. False when a call failed.
    bool Run(const std::wstring& url, const std::wstring& folder, bool intoDocument, FloorTimes& t)
    {
        const double t0 = bench::NowMs();
        DWORD state = 0;
        ::InternetGetConnectedState(&state, 0);
        const double t1 = bench::NowMs();
        wchar_t file[MAX_PATH] = {};
        if (!::GetTempFileNameW(folder.c_str(), L"rss", 0, file)) {
            return false;
        }
        const bool fetched = Fetch(url, file);
        const double t2 = bench::NowMs();
        HINTERNET icon = fetched ? Open(m_iconUrl, m_iconHeaders) : nullptr;
        const bool kept = icon && Status(icon) == HTTP_STATUS_NOT_MODIFIED;
        if (icon) {
            ::InternetCloseHandle(icon);
        }
        const double t3 = bench::NowMs();
        fw::ComPtr<IXMLDOMDocument2> feed;
        fw::ComPtr<IXMLDOMDocument2> output;
        VARIANT_BOOL loaded = VARIANT_FALSE;
        fw::ScopedVariant source;
        VARIANT* name = source.Put();
        name->bstrVal = ::SysAllocString(file);
        name->vt = VT_BSTR;
        const bool load = kept && NewDocument(feed) && SUCCEEDED(feed->load(source.Get(), &loaded)) && loaded;
        const double t4 = bench::NowMs();
        fw::ComPtr<IXSLProcessor> processor;
        VARIANT_BOOL done = VARIANT_FALSE;
        fw::ScopedVariant text;
        bool transformed = load && SUCCEEDED(m_template->createProcessor(processor.Put())) &&
                           SUCCEEDED(processor->put_input(Unknown(feed.Get())));
        if (transformed && intoDocument) {
            transformed = NewDocument(output) && SUCCEEDED(processor->put_output(Unknown(output.Get()))) &&
                          SUCCEEDED(processor->transform(&done));
        } else if (transformed) {
            transformed = SUCCEEDED(processor->transform(&done)) && SUCCEEDED(processor->get_output(text.Put())) &&
                          text.Get().vt == VT_BSTR && ::SysStringLen(text.Get().bstrVal) > 0;
        }
        const double t5 = bench::NowMs();
        ::DeleteFileW(file);
        // Apart from the floor: the two temporary files that the refresh's icon step makes before it asks for the
        // icon, and deletes when the icon did not change.
        wchar_t iconFiles[2][MAX_PATH] = {};
        const double f0 = bench::NowMs();
        for (auto& name : iconFiles) {
            ::GetTempFileNameW(folder.c_str(), L"rss", 0, name);
        }
        for (auto& name : iconFiles) {
            ::DeleteFileW(name);
        }
        t.iconFiles = bench::NowMs() - f0;
        t.connected = t1 - t0;
        t.fetch = t2 - t1;
        t.icon = t3 - t2;
        t.load = t4 - t3;
        t.transform = t5 - t4;
        return transformed;
    }

private:
    static constexpr DWORD kFlags = INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_RESYNCHRONIZE |
                                    INTERNET_FLAG_HYPERLINK | INTERNET_FLAG_PRAGMA_NOCACHE |
                                    INTERNET_FLAG_NO_AUTO_REDIRECT;

    static bool NewDocument(fw::ComPtr<IXMLDOMDocument2>& doc)
    {
        fw::ScopedVariant xpath;
        VARIANT* language = xpath.Put();
        language->bstrVal = ::SysAllocString(L"XPath");
        language->vt = VT_BSTR;
        return SUCCEEDED(CreateByProgId(L"Msxml2.DOMDocument", kIidXmlDomDocument2, doc)) &&
               SUCCEEDED(doc->put_async(VARIANT_FALSE)) && SUCCEEDED(doc->put_validateOnParse(VARIANT_FALSE)) &&
               SUCCEEDED(doc->put_resolveExternals(VARIANT_FALSE)) &&
               SUCCEEDED(doc->setProperty(fw::ScopedBstr(L"SelectionLanguage").Get(), xpath.Get())) &&
               SUCCEEDED(doc->put_preserveWhiteSpace(VARIANT_TRUE));
    }

    HINTERNET Open(const std::wstring& url, const std::wstring& headers)
    {
        m_probe.error = 0;
        ::ResetEvent(m_probe.event);
        HINTERNET request = ::InternetOpenUrlW(m_session, url.c_str(), headers.empty() ? nullptr : headers.c_str(),
                                               DWORD(headers.size()), kFlags, DWORD_PTR(&m_probe));
        if (!request && ::GetLastError() == ERROR_IO_PENDING && bench::WaitFor(m_probe) && m_probe.error == 0) {
            request = reinterpret_cast<HINTERNET>(m_probe.result);
        }
        return request;
    }

    static DWORD Status(HINTERNET request)
    {
        DWORD status = 0;
        DWORD size = sizeof(status);
        ::HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr);
        return status;
    }

    static std::wstring Header(HINTERNET request, DWORD query)
    {
        wchar_t text[256] = {};
        DWORD size = sizeof(text) - sizeof(wchar_t);
        return ::HttpQueryInfoW(request, query, text, &size, nullptr) ? std::wstring(text) : std::wstring();
    }

    bool Fetch(const std::wstring& url, const wchar_t* path)
    {
        HINTERNET request = Open(url, std::wstring());
        if (!request) {
            return false;
        }
        bool ok = Status(request) == HTTP_STATUS_OK;
        SYSTEMTIME modified;
        DWORD size = sizeof(modified);
        ::HttpQueryInfoW(request, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &modified, &size, nullptr);
        DWORD length = 0;
        size = sizeof(length);
        const bool known =
            ::HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr);
        (void)Header(request, HTTP_QUERY_CONTENT_TYPE);
        (void)Header(request, HTTP_QUERY_ETAG);
        (void)Header(request, HTTP_QUERY_LAST_MODIFIED);
        fw::UniqueHandle file(
            ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (ok && file && known) {
            LARGE_INTEGER end = {};
            end.QuadPart = length;
            LARGE_INTEGER start = {};
            ok = ::SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file.get()) &&
                 ::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN);
        }
        static std::vector<char> buffer(CWinInetWrapper::kReadAheadBytes);
        while (ok && file) {
            DWORD count = 0;
            ::ResetEvent(m_probe.event);
            if (!::InternetReadFile(request, buffer.data(), DWORD(buffer.size()), &count) &&
                (::GetLastError() != ERROR_IO_PENDING || !bench::WaitFor(m_probe) || m_probe.error != 0)) {
                ok = false;
            }
            DWORD written = 0;
            if (!ok || count == 0) {
                break;
            }
            ok = ::WriteFile(file.get(), buffer.data(), count, &written, nullptr) && written == count;
        }
        ::InternetCloseHandle(request);
        return ok && file;
    }

    HINTERNET m_session = nullptr;
    bench::WinInetProbe m_probe;
    std::wstring m_iconUrl;
    std::wstring m_iconHeaders;
    fw::ComPtr<IXMLDOMDocument2> m_sheet;
    fw::ComPtr<IXSLTemplate> m_template;
};

// The forms MSXML offers for one transform, each timed on the same feed document (median of runs, ms): where
// the time of the transform step goes under Wine, and whether the template is compiled once or per transform
// (the one-item feed shows the fixed cost of a transform beside the cost of compiling a template).
int MeasureForms(const std::wstring& sheetPath)
{
    fw::ComPtr<IXMLDOMDocument2> freeThreaded;
    fw::ComPtr<IXMLDOMDocument2> apartment;
    fw::ComPtr<IXSLTemplate> compiled;
    fw::ComPtr<IXSLProcessor> shared;
    if (!LoadSheet(L"Msxml2.FreeThreadedDOMDocument", sheetPath, freeThreaded) ||
        !LoadSheet(L"Msxml2.DOMDocument", sheetPath, apartment) ||
        FAILED(CreateByProgId(L"Msxml2.XSLTemplate", kIidXslTemplate, compiled)) ||
        FAILED(compiled->putref_stylesheet(freeThreaded.Get())) || FAILED(compiled->createProcessor(shared.Put()))) {
        std::fprintf(stderr, "feed_bench: the sheet does not compile\n");
        return 1;
    }
    constexpr int kRuns = 5;
    std::printf("The transform's forms under Wine's MSXML (feed2cache.xslt, medians of %d runs, ms):\n", kRuns);
    std::printf("  new proc = template, a new processor a feed (the board); reuse = one processor, put_input and\n"
                "  transform; to doc / to stream = that processor's output into a reused document / a stream;\n"
                "  node str / node obj = transformNode with the sheet document / transformNodeToObject into a\n"
                "  reused document; compile = putref_stylesheet on a new template alone; reload = loading the\n"
                "  output text as a document, which the string forms need after them.\n");
    std::printf("%5s %8s %8s %8s %9s %8s %8s %8s %8s\n", "items", "new proc", "reuse", "to doc", "to stream",
                "node str", "node obj", "compile", "reload");
    for (int items : {1, 50, 500, 5000}) {
        const std::string bytes = MakeFeed(0, items, 0);
        CXmlDoc feed;
        CXmlDoc output;
        if (feed.Create(kXmlFromOutside) != S_OK || feed.LoadXml(std::wstring(bytes.begin(), bytes.end())) != S_OK ||
            output.Create() != S_OK) {
            return 1;
        }
        const VARIANT input = Unknown(feed.Get());
        const VARIANT none = [] {
            VARIANT v;
            ::VariantInit(&v);
            return v;
        }();
        std::wstring text;
        auto fromProcessor = [&](IXSLProcessor* processor, const VARIANT& into) {
            VARIANT_BOOL done = VARIANT_FALSE;
            fw::ScopedVariant result;
            bool ok = SUCCEEDED(processor->put_input(input)) && SUCCEEDED(processor->put_output(into)) &&
                      SUCCEEDED(processor->transform(&done)) && SUCCEEDED(processor->get_output(result.Put()));
            if (ok && result.Get().vt == VT_BSTR) {
                text.assign(result.Get().bstrVal, ::SysStringLen(result.Get().bstrVal));
            }
            return ok;
        };
        const double newProcessor = bench::MedianMs(
            [&] {
                fw::ComPtr<IXSLProcessor> processor;
                (void)compiled->createProcessor(processor.Put());
                fromProcessor(processor.Get(), none);
            },
            kRuns);
        const double reuse = bench::MedianMs([&] { fromProcessor(shared.Get(), none); }, kRuns);
        const double toDocument = bench::MedianMs([&] { fromProcessor(shared.Get(), Unknown(output.Get())); }, kRuns);
        const double toStream = bench::MedianMs(
            [&] {
                fw::ComPtr<IStream> stream;
                if (SUCCEEDED(::CreateStreamOnHGlobal(nullptr, TRUE, stream.Put()))) {
                    fromProcessor(shared.Get(), Unknown(stream.Get()));
                }
            },
            kRuns);
        (void)shared->put_output(none);
        const double nodeString = bench::MedianMs(
            [&] {
                fw::ScopedBstr result;
                (void)feed.Get()->transformNode(apartment.Get(), result.Put());
            },
            kRuns);
        const double nodeObject = bench::MedianMs(
            [&] { (void)feed.Get()->transformNodeToObject(apartment.Get(), Unknown(output.Get())); }, kRuns);
        const double compile = bench::MedianMs(
            [&] {
                fw::ComPtr<IXSLTemplate> fresh;
                if (SUCCEEDED(CreateByProgId(L"Msxml2.XSLTemplate", kIidXslTemplate, fresh))) {
                    (void)fresh->putref_stylesheet(freeThreaded.Get());
                }
            },
            kRuns);
        fromProcessor(shared.Get(), none);
        const double reload = bench::MedianMs([&] { (void)output.LoadXml(text); }, kRuns);
        std::printf("%5d %8.2f %8.2f %8.2f %9.2f %8.2f %8.2f %8.2f %8.2f\n", items, newProcessor, reuse, toDocument,
                    toStream, nodeString, nodeObject, compile, reload);
        std::fflush(stdout);
    }
    return 0;
}

// Feeds whose entries carry the date texts that feeds are seen to use, and many that they should not: the
// usual forms on a grid of days, months, clocks and zones (RSS), then a spread of odd ones picked by a fixed
// sequence, and ISO dates (Atom). The sheets' date readings must agree on every one of them.
std::string MakeDateFeed(bool atom)
{
    std::vector<std::string> dates;
    std::uint32_t seed = 12345;
    auto pick = [&seed](const std::vector<std::string>& from) {
        seed = seed * 1103515245u + 12345u;
        return from[(seed >> 16) % from.size()];
    };
    if (!atom) {
        for (const char* year : {"2023", "2024", "2025"}) {
            for (const char* month :
                 {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", "JAN", "feb"}) {
                for (const char* day : {"01", "15", "28", "29", "30", "31"}) {
                    for (const char* clock : {"00:00:00", "23:59:59", "00:30:00", "23:30:00", "12:00:60"}) {
                        for (const char* zone : {"GMT", "+0000", "-0000", "+0900", "-0100", "+2359", "EST", "Z"}) {
                            dates.push_back(std::string("Wed, ") + day + " " + month + " " + year + " " + clock + " " +
                                            zone);
                        }
                    }
                }
            }
        }
        const std::vector<std::string> weekdays = {"Mon, ", "", "", "wed, ", "Sunday, ", "a,b, ", "Fr ", "Mon,"};
        const std::vector<std::string> days = {"00", "01", "02", "09", "28", "29", "30", "31", "32", "1", "5", "001"};
        const std::vector<std::string> months = {"Jan", "Feb", "Mar", "Dec", "JAN", "feb", "mAr", "Foo", "Sept"};
        const std::vector<std::string> years = {"2025", "2024", "2000", "1900", "0999", "1000",
                                                "9999", "06",   "99",   "49",   "50",   "206"};
        const std::vector<std::string> clocks = {"00:00:00", "23:59:59", "23:59:60", "12:00",    "24:00:00",
                                                 "10:60:00", "00:30:00", "1:2:3",    "12:00:61", ""};
        const std::vector<std::string> zones = {"GMT",   "UT",    "UTC",   "Z",     "+0000",  "-0000",       "+0900",
                                                "-0100", "+0030", "-0930", "+2359", "+2400",  "+0960",       "EST",
                                                "PST",   "JST",   "XYZ",   "gmt",   "+09:00", "-0800 (PST)", "",
                                                "+9",    "z",     "CEST",  "-1200"};
        for (int i = 0; i < 6000; ++i) {
            std::string date = pick(weekdays) + pick(days) + " " + pick(months) + " " + pick(years);
            const std::string clock = pick(clocks);
            const std::string zone = pick(zones);
            date += clock.empty() ? "" : " " + clock;
            date += zone.empty() ? "" : " " + zone;
            dates.push_back(i % 50 == 0 ? "  " + date + " " : date);
        }
    } else {
        const std::vector<std::string> years = {"2025", "2024", "2000", "0999", "1000"};
        const std::vector<std::string> months = {"01", "02", "07", "12", "13", "00"};
        const std::vector<std::string> days = {"01", "15", "28", "29", "30", "31", "32"};
        const std::vector<std::string> clocks = {"T00:00:00", "T23:59:59", "T12:00", "T10:00:00.5", "T00:30:00",
                                                 " 15:04:05", "T1000",     "",       "t23:30:00"};
        const std::vector<std::string> zones = {"Z",    "+09:00", "-01:00", "+0530",  "",      "+24:00",
                                                "junk", "+9",     "z",      "-00:00", "+01:00"};
        for (int i = 0; i < 4000; ++i) {
            dates.push_back(pick(years) + "-" + pick(months) + "-" + pick(days) + pick(clocks) + pick(zones));
        }
        dates.push_back("2007");
        dates.push_back("2007-07");
    }
    std::string xml = atom ? "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Dates</title>"
                             "<updated>2025-01-01T00:00:00Z</updated>"
                           : "<rss version=\"2.0\"><channel><title>Dates</title>"
                             "<lastBuildDate>Wed, 01 Jan 2025 00:00:00 GMT</lastBuildDate>";
    int n = 0;
    for (const std::string& date : dates) {
        const std::string number = std::to_string(++n);
        xml += atom ? "<entry><title>" + number + "</title><link href=\"http://127.0.0.1/" + number +
                          "\"/><published>" + date + "</published></entry>"
                    : "<item><title>" + number + "</title><link>http://127.0.0.1/" + number + "</link><pubDate>" +
                          date + "</pubDate></item>";
    }
    return xml + (atom ? "</feed>" : "</channel></rss>");
}

// Two style sheets, compiled once each as the board compiles its own, on the same feed documents in one
// interleaved loop (the two taking turns at going first), each transform as the board makes it (a new
// processor from the template, the output as text). The outputs must be the same text on every round: what
// the cache is made from. Prints, for each feed, the medians of both and of the per-round ratio new/old.
int CompareSheets(const std::wstring& oldPath, const std::wstring& newPath, int rounds, const std::wstring& folder,
                  bool folderOnly)
{
    struct Sheet {
        fw::ComPtr<IXMLDOMDocument2> document;
        fw::ComPtr<IXSLTemplate> compiled;
    } sheets[2];
    const std::wstring paths[2] = {oldPath, newPath};
    for (int i = 0; i < 2; ++i) {
        if (!LoadSheet(L"Msxml2.FreeThreadedDOMDocument", paths[i], sheets[i].document) ||
            FAILED(CreateByProgId(L"Msxml2.XSLTemplate", kIidXslTemplate, sheets[i].compiled)) ||
            FAILED(sheets[i].compiled->putref_stylesheet(sheets[i].document.Get()))) {
            std::fprintf(stderr, "feed_bench: sheet %d does not compile\n", i);
            return 1;
        }
    }
    struct Feed {
        std::wstring name;
        CXmlDoc doc;
        std::vector<double> times[2];
        std::vector<double> ratios;
    };
    std::vector<std::unique_ptr<Feed>> feeds;
    auto add = [&](const std::wstring& name, const std::string& bytes) {
        auto feed = std::make_unique<Feed>();
        FeedLoadInfo info;
        if (feed->doc.Create(kXmlFromOutside) != S_OK ||
            FAILED(feed->doc.Get()->put_preserveWhiteSpace(VARIANT_TRUE))) {
            return false;
        }
        if (!LoadFeedBytes(feed->doc, bytes.data(), bytes.size(), L"", info)) {
            // The board fails such a feed before its sheet sees it.
            std::printf("%-22ls does not load: left out\n", name.c_str());
            return true;
        }
        feed->name = name;
        feeds.push_back(std::move(feed));
        return true;
    };
    for (int items : {50, 500, 5000}) {
        if (!folderOnly && !add(std::to_wstring(items) + L" items", MakeFeed(0, items, 1))) {
            return 1;
        }
    }
    if (!folderOnly && (!add(L"dates (RSS)", MakeDateFeed(false)) || !add(L"dates (Atom)", MakeDateFeed(true)))) {
        return 1;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    for (BOOL more = search != INVALID_HANDLE_VALUE; more; more = ::FindNextFileW(search, &found)) {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !add(found.cFileName, ReadBytes(folder + L"\\" + found.cFileName))) {
            ::FindClose(search);
            return 1;
        }
    }
    if (search != INVALID_HANDLE_VALUE) {
        ::FindClose(search);
    }
    auto transform = [](Sheet& sheet, CXmlDoc& doc, std::wstring& text) {
        fw::ComPtr<IXSLProcessor> processor;
        VARIANT input;
        ::VariantInit(&input);
        input.vt = VT_UNKNOWN;
        input.punkVal = doc.Get();
        VARIANT_BOOL done = VARIANT_FALSE;
        fw::ScopedVariant output;
        text.clear();
        if (FAILED(sheet.compiled->createProcessor(processor.Put())) || FAILED(processor->put_input(input)) ||
            FAILED(processor->transform(&done)) || FAILED(processor->get_output(output.Put()))) {
            return false;
        }
        if (output.Get().vt == VT_BSTR && output.Get().bstrVal) {
            text.assign(output.Get().bstrVal, ::SysStringLen(output.Get().bstrVal));
        }
        return true;
    };
    for (int round = 0; round < rounds; ++round) {
        for (size_t f = 0; f < feeds.size(); ++f) {
            Feed& feed = *feeds[f];
            std::wstring texts[2];
            double times[2] = {};
            // An untimed transform first: the first one after a large feed pays for the heap that feed left.
            (void)transform(sheets[round % 2], feed.doc, texts[0]);
            for (int turn = 0; turn < 2; ++turn) {
                const int side = (round + int(f) + turn) % 2;
                const double start = bench::NowMs();
                if (!transform(sheets[side], feed.doc, texts[side])) {
                    std::fprintf(stderr, "feed_bench: sheet %d failed on %ls\n", side, feed.name.c_str());
                    return 1;
                }
                times[side] = bench::NowMs() - start;
            }
            if (texts[0] != texts[1]) {
                size_t at = 0;
                while (at < texts[0].size() && at < texts[1].size() && texts[0][at] == texts[1][at]) {
                    ++at;
                }
                const size_t from = at > 200 ? at - 200 : 0;
                std::fprintf(stderr,
                             "feed_bench: the sheets' outputs differ on %ls at character %u:\nold: %ls\nnew: %ls\n",
                             feed.name.c_str(), unsigned(at), texts[0].substr(from, 300).c_str(),
                             texts[1].substr(from, 300).c_str());
                return 1;
            }
            feed.times[0].push_back(times[0]);
            feed.times[1].push_back(times[1]);
            feed.ratios.push_back(times[1] / times[0]);
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("%-22s %9s %9s %7s\n", "feed", "old ms", "new ms", "new/old");
    for (const auto& feed : feeds) {
        std::printf("%-22ls %9.2f %9.2f %7.3f\n", feed->name.c_str(), median(feed->times[0]), median(feed->times[1]),
                    median(feed->ratios));
    }
    std::printf("The outputs were the same text on every feed and round.\n");
    return 0;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 3 && std::wstring(argv[1]) == L"forms") {
        fw::ScopedCoInit com;
        return SUCCEEDED(com.Result()) ? MeasureForms(argv[2]) : 1;
    }
    if ((argc == 6 || argc == 7) && std::wstring(argv[1]) == L"sheets") {
        fw::ScopedCoInit com;
        const bool folderOnly = argc == 7 && std::wstring(argv[6]) == L"folder";
        return SUCCEEDED(com.Result())
                   ? CompareSheets(argv[2], argv[3], std::max(1, _wtoi(argv[4])), argv[5], folderOnly)
                   : 1;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: feed_bench.exe <work folder> <feed2cache.xslt> <server port>\n"
                             "       feed_bench.exe forms <feed2cache.xslt>\n"
                             "       feed_bench.exe sheets <old.xslt> <new.xslt> <rounds> <fixture folder> [folder]\n");
        return 2;
    }
    const std::wstring folder = argv[1];
    const std::wstring sheet = argv[2];
    const std::wstring server = L"http://127.0.0.1:" + std::wstring(argv[3]);
    testhooks::SetFeedStyleSheet(sheet);
    testhooks::SetAppDataFolder(folder + L"\\appdata");
    ::CreateDirectoryW(folder.c_str(), nullptr);
    ::CreateDirectoryW((folder + L"\\appdata").c_str(), nullptr);
    ::CreateDirectoryW((folder + L"\\feeds").c_str(), nullptr);
    fw::ScopedCoInit com;
    ULONG_PTR gdiplus = 0;
    Gdiplus::GdiplusStartupInput gdiplusInput;
    if (FAILED(com.Result()) || Gdiplus::GdiplusStartup(&gdiplus, &gdiplusInput, nullptr) != Gdiplus::Ok ||
        GetModuleDataFolder(true, L"RSS\\Cache").empty() || !WriteBytes(folder + L"\\feeds\\favicon.ico", MakeIcon())) {
        std::fprintf(stderr, "feed_bench: no COM, no GDI+ or no data folder\n");
        return 1;
    }
    NullPodcasts podcasts;

    // Each feed's channel cache as the earlier refresh left it, and a copy that every run starts from.
    struct Channel {
        int items = 0;
        std::wstring link;
        std::wstring file;
        std::wstring cache;
        std::wstring baseline;
        // The channel that already shows what the server serves.
        std::wstring sameCache;
    };
    std::map<int, Channel> channels;
    const int limit = GetFeedItemLimit();
    for (int feed = 0; feed < int(std::size(kFeedItems)); ++feed) {
        Channel& channel = channels[feed];
        channel.items = kFeedItems[feed];
        wchar_t name[32];
        std::swprintf(name, 32, L"feed%d.xml", feed);
        channel.file = folder + L"\\feeds\\" + name;
        channel.link = server + L"/" + name;
        std::swprintf(name, 32, L"feed%d-0.xml", feed);
        if (!WriteBytes(folder + L"\\feeds\\" + name, MakeFeed(feed, channel.items, 0)) ||
            !WriteBytes(channel.file, MakeFeed(feed, channel.items, 1))) {
            std::fprintf(stderr, "feed_bench: the feeds were not written\n");
            return 1;
        }
        CGetRSSRequest first(server + L"/" + name, L"", false);
        int count = 0;
        Times times;
        if (!Refresh(first, channel.link, sheet, channel.cache, limit, podcasts, count, times)) {
            std::fprintf(stderr, "feed_bench: feed %d did not make a cache\n", feed);
            return 1;
        }
        channel.baseline = GetCacheFilePath(channel.cache) + L".baseline";
        ::CopyFileW(GetCacheFilePath(channel.cache).c_str(), channel.baseline.c_str(), FALSE);
        // One refresh of the channel's own link places the icon movie that the rounds' icon validators stand for.
        CGetRSSRequest warm(channel.link, channel.cache, false);
        if (!Refresh(warm, channel.link, sheet, channel.cache, limit, podcasts, count, times) ||
            !::CopyFileW(channel.baseline.c_str(), GetCacheFilePath(channel.cache).c_str(), FALSE)) {
            std::fprintf(stderr, "feed_bench: feed %d did not place its icon movie\n", feed);
            return 1;
        }
        CGetRSSRequest same(channel.link, L"", false);
        same.Process(nullptr);
        (void)same.Finish(podcasts, nullptr);
        channel.sameCache = same.Cache();
        if (same.Status() != CGetRSSRequest::kStatusOk || channel.sameCache.empty()) {
            std::fprintf(stderr, "feed_bench: feed %d made no cache for its unchanged refresh\n", feed);
            return 1;
        }
    }
    Floor floor;
    const std::wstring cacheFolder = GetModuleDataFolder(true, L"RSS\\Cache");
    if (!floor.Start(sheet, server + L"/favicon.ico")) {
        std::fprintf(stderr, "feed_bench: the floor's calls do not start\n");
        return 1;
    }
    int pairs = 0;
    std::printf("ready\n");
    std::fflush(stdout);

    char word[16] = {};
    while (std::scanf("%15s", word) == 1) {
        if (std::string(word) == "steps") {
            std::printf("%5s %9s %6s %6s %7s %6s %6s %6s %6s %6s %6s %6s %7s %7s %6s\n", "items", "connected", "fetch",
                        "load", "sheet", "reload", "finish", "save", "icon", "i.304", "i.get", "i.swf", "cacheld",
                        "prepare", "update");
            for (auto& [number, channel] : channels) {
                MeasureSteps(channel.items, channel.link, sheet, channel.cache, channel.baseline, limit, podcasts);
            }
            std::printf("end\n");
            std::fflush(stdout);
            continue;
        }
        if (std::string(word) == "caches") {
            // What a refresh writes, for a byte comparison between two builds: every generated channel refreshed
            // from its earlier cache, and every other feed of the served folder (the script puts the tests'
            // fixtures there) as a new channel, by the board's worker and finishing steps; the cache files,
            // their icon movies and the channel list are copied to the folder named.
            wchar_t out[MAX_PATH] = {};
            if (std::scanf(" %259l[^\n]", out) != 1 || !::CreateDirectoryW(out, nullptr)) {
                std::fprintf(stderr, "feed_bench: no folder for the caches\n");
                return 1;
            }
            const std::wstring data = GetModuleDataFolder(true, L"RSS\\Cache");
            std::vector<std::pair<std::wstring, std::wstring>> refreshes; // link, name in the output
            for (auto& [number, channel] : channels) {
                refreshes.emplace_back(channel.link, L"feed" + std::to_wstring(number));
            }
            WIN32_FIND_DATAW found;
            HANDLE search = ::FindFirstFileW((folder + L"\\feeds\\fixture-*").c_str(), &found);
            for (BOOL more = search != INVALID_HANDLE_VALUE; more; more = ::FindNextFileW(search, &found)) {
                refreshes.emplace_back(server + L"/" + found.cFileName, found.cFileName);
            }
            if (search != INVALID_HANDLE_VALUE) {
                ::FindClose(search);
            }
            std::sort(refreshes.begin() + channels.size(), refreshes.end());
            std::string opml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"1.0\"><head><title>"
                               "Bench RSS channels</title></head><body>\n";
            for (const auto& refresh : refreshes) {
                opml += "<outline text=\"\" type=\"rss\" xmlUrl=\"" +
                        std::string(refresh.first.begin(), refresh.first.end()) + "\"/>\n";
            }
            opml += "</body></opml>\n";
            if (!WriteBytes(data + L"\\channels.opml", opml)) {
                return 1;
            }
            for (size_t i = 0; i < refreshes.size(); ++i) {
                std::wstring cache;
                if (i < channels.size()) {
                    Channel& channel = channels[int(i)];
                    ::CopyFileW(channel.baseline.c_str(), GetCacheFilePath(channel.cache).c_str(), FALSE);
                    cache = channel.cache;
                }
                CGetRSSRequest request(refreshes[i].first, cache, false);
                request.Process(nullptr);
                (void)request.Finish(podcasts, nullptr);
                const std::wstring name = std::wstring(out) + L"\\" + refreshes[i].second;
                if (request.Status() != CGetRSSRequest::kStatusOk) {
                    WriteBytes(name + L".failed", std::to_string(request.Status()));
                    continue;
                }
                ::CopyFileW(GetCacheFilePath(request.Cache()).c_str(), (name + L".cache.xml").c_str(), FALSE);
                ::CopyFileW(GetCacheIconPath(request.Cache()).c_str(), (name + L".swf").c_str(), FALSE);
            }
            ::CopyFileW((data + L"\\channels.opml").c_str(), (std::wstring(out) + L"\\channels.opml").c_str(), FALSE);
            ::DeleteFileW((data + L"\\channels.opml").c_str());
            std::printf("%u\n", unsigned(refreshes.size()));
            std::fflush(stdout);
            continue;
        }
        if (std::string(word) == "pair") {
            int feed = -1;
            const auto found = std::scanf("%d", &feed) == 1 ? channels.find(feed) : channels.end();
            if (found == channels.end()) {
                std::fprintf(stderr, "feed_bench: no feed to pair\n");
                return 1;
            }
            Channel& channel = found->second;
            // The refresh, the floor into a document and the floor into text, each round led by another.
            Times t;
            FloorTimes intoDocument, intoText;
            double refresh = 0;
            bool ok = true;
            int failed = -1;
            for (int k = 0; k < 3 && ok; ++k) {
                failed = (pairs + k) % 3;
                switch (failed) {
                case 0:
                    // The first refresh after the set-up, whose last refresh was the unchanged one's on another
                    // cache, fetches the icon in full: it is repeated, now with the icon movie known.
                    for (int attempt = 0; attempt < 2; ++attempt) {
                        ::CopyFileW(channel.baseline.c_str(), GetCacheFilePath(channel.cache).c_str(), FALSE);
                        // A refresh minutes after the last asks the system afresh whether it is connected.
                        testhooks::SetConnectedStateSource(::InternetGetConnectedState);
                        CGetRSSRequest request(channel.link, channel.cache, false);
                        int count = 0;
                        ok = Refresh(request, channel.link, sheet, channel.cache, limit, podcasts, count, t) &&
                             count == std::min(channel.items, limit);
                        testhooks::SetConnectedStateSource(nullptr);
                        if (!ok || request.FaviconKept()) {
                            break;
                        }
                        ok = attempt == 0;
                    }
                    refresh = t.fetch + t.load + t.sheet + t.reload + t.finish + t.favicon + t.save + t.merge;
                    break;
                case 1:
                    ok = floor.Run(channel.link, cacheFolder, true, intoDocument);
                    break;
                default:
                    ok = floor.Run(channel.link, cacheFolder, false, intoText);
                    break;
                }
            }
            ++pairs;
            if (!ok) {
                std::fprintf(stderr, "feed_bench: the pair of feed %d failed at its %s\n", feed,
                             failed == 0   ? "refresh"
                             : failed == 1 ? "floor"
                                           : "floor into text");
                return 1;
            }
            std::printf("%d\t%d\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f"
                        "\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\n",
                        feed, channel.items, refresh, intoDocument.Whole(), intoText.Whole(), t.fetch, t.load, t.sheet,
                        t.reload, t.finish, t.favicon, t.save, t.merge, intoDocument.connected, intoDocument.fetch,
                        intoDocument.icon, intoDocument.load, intoDocument.transform, intoText.transform, t.ui,
                        intoDocument.iconFiles);
            std::fflush(stdout);
            continue;
        }
        if (std::string(word) == "same") {
            int feed = -1;
            const auto found = std::scanf("%d", &feed) == 1 ? channels.find(feed) : channels.end();
            if (found == channels.end()) {
                std::fprintf(stderr, "feed_bench: no feed to refresh unchanged\n");
                return 1;
            }
            Channel& channel = found->second;
            const std::string before = ReadBytes(GetCacheFilePath(channel.sameCache));
            const double t0 = bench::NowMs();
            CGetRSSRequest request(channel.link, channel.sameCache, false);
            request.Process(nullptr);
            (void)request.Finish(podcasts, nullptr);
            const double t1 = bench::NowMs();
            if (request.Status() != CGetRSSRequest::kStatusOk || request.Cache() != channel.sameCache ||
                ReadBytes(GetCacheFilePath(channel.sameCache)) != before) {
                std::fprintf(stderr, "feed_bench: the unchanged refresh of feed %d changed its cache\n", feed);
                return 1;
            }
            std::printf("%.2f\n", t1 - t0);
            std::fflush(stdout);
            continue;
        }
        const bool full = std::string(word) == "full";
        int feed = full ? -1 : std::atoi(word);
        if (full && std::scanf("%d", &feed) != 1) {
            feed = -1;
        }
        const auto found = channels.find(feed);
        if (found == channels.end()) {
            std::fprintf(stderr, "feed_bench: no feed %d\n", feed);
            return 1;
        }
        Channel& channel = found->second;
        ::CopyFileW(channel.baseline.c_str(), GetCacheFilePath(channel.cache).c_str(), FALSE);
        if (full && !TouchFile(GetCacheIconPath(channel.cache))) {
            std::fprintf(stderr, "feed_bench: feed %d has no icon movie\n", feed);
            return 1;
        }
        CGetRSSRequest request(channel.link, channel.cache, false);
        int count = 0;
        Times t;
        if (!Refresh(request, channel.link, sheet, channel.cache, limit, podcasts, count, t) ||
            count != std::min(channel.items, limit)) {
            std::fprintf(stderr, "feed_bench: feed %d failed\n", feed);
            return 1;
        }
        const std::string bytes = ReadBytes(channel.file);
        feeddecode::DecodedFeed decoded;
        double d0 = bench::NowMs();
        decoded = feeddecode::DecodeFeed(bytes.data(), bytes.size(), "application/rss+xml", ConvertCodePage);
        double d1 = bench::NowMs();
        std::u16string repaired;
        feeddecode::RepairFeedMarkup(decoded.text, repaired);
        double d2 = bench::NowMs();
        t.decode = d1 - d0;
        t.repair = d2 - d1;
        std::printf("%d\t%d\t%u\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\n", feed,
                    channel.items, static_cast<unsigned>(bytes.size()), t.fetch, t.load, t.sheet, t.reload, t.finish,
                    t.favicon, t.save, t.merge, t.ui, t.decode, t.repair);
        std::fflush(stdout);
    }
    Gdiplus::GdiplusShutdown(gdiplus);
    testhooks::SetAppDataFolder(std::wstring());
    return 0;
}

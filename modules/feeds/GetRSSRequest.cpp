#include "modules/feeds/GetRSSRequest.h"

#include <atomic>
#include <map>
#include <mutex>

#include "base/DataFolders.h"
#include "base/FileUtil.h"
#include "base/PathInsideFolder.h"
#include "base/TextEscape.h"
#include "base/XmlDoc.h"
#include "framework/Trace.h"
#include "framework/WinApp.h"
#include "modules/feeds/ChannelList.h"
#include "modules/feeds/FeedCache.h"
#include "modules/feeds/FeedCacheFinish.h"
#include "modules/feeds/FeedLoad.h"
#include "modules/feeds/FeedStyleSheet.h"
#include "modules/http/FetchGuard.h"
#include "modules/feeds/ImageToSwf.h"
#include "modules/http/WinInetWrapper.h"

namespace {

constexpr const wchar_t kCacheFolder[] = L"RSS\\Cache";
constexpr const wchar_t* kTraceContext = L"feeds";
constexpr const wchar_t kTempPrefix[] = L"rss";
constexpr const wchar_t kStyleSheet[] = L"feed2cache.xslt";
constexpr const wchar_t kRefreshLabel[] = L"onRefreshRSS";
constexpr int kDefaultItemLimit = 50;

std::wstring Hex(HRESULT hr)
{
    wchar_t text[12];
    swprintf(text, 12, L"%08lX", static_cast<unsigned long>(hr));
    return text;
}

// Set on the user-interface thread; the worker reads it for the finishing step.
std::atomic<int> g_itemLimit{kDefaultItemLimit};

std::mutex g_hookLock;
std::wstring g_styleSheetOverride;
std::atomic<DWORD> g_bodyLimit{0};

// What the last refreshes left behind, by feed link, for the process only.
template <typename Record> class RecordBook {
public:
    bool Find(const std::wstring& link, Record& record) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_records.find(link);
        if (found == m_records.end()) {
            return false;
        }
        record = found->second;
        return true;
    }
    void Forget(const std::wstring& link)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_records.erase(link);
    }
    void Remember(const std::wstring& link, Record record)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Links come from the movie: a movie that asks for ever new ones does not grow the book without end.
        if (m_records.size() >= kMaxRecords && m_records.find(link) == m_records.end()) {
            m_records.clear();
        }
        m_records[link] = std::move(record);
    }

private:
    static constexpr size_t kMaxRecords = 1024;
    mutable std::mutex m_lock;
    std::map<std::wstring, Record> m_records;
};

// The validators of the answer that a feed's cache was made from or kept by, and the cache file as that refresh
// left it. The next refresh asks the server whether the feed changed since; the answer "not modified" stands for
// that same answer again, so it only counts while the cache file is still the one the record describes.
struct FeedRecord {
    std::wstring etag;
    std::wstring lastModified;
    std::wstring cache;
    FeedFileStamp stamp;
    int itemCount = 0;
};
RecordBook<FeedRecord> g_feedRecords;

bool FindRecord(const std::wstring& link, const std::wstring& cache, FeedRecord& record)
{
    if (cache.empty() || !g_feedRecords.Find(link, record) || record.cache != cache) {
        return false;
    }
    return record.stamp.exists && StampOfFile(GetCacheFilePath(cache)) == record.stamp;
}

// Likewise for the channel's icon movie: the icon's address and the validators of the answer the movie was made
// from, and the movie as it was placed. "Not modified" to them keeps that movie while it is still there unchanged.
struct IconRecord {
    std::wstring url;
    std::wstring etag;
    std::wstring lastModified;
    std::wstring cache;
    FeedFileStamp stamp;
};
RecordBook<IconRecord> g_iconRecords;

bool FindIconRecord(const std::wstring& link, const std::wstring& cache, IconRecord& record)
{
    if (cache.empty() || !g_iconRecords.Find(link, record) || record.cache != cache) {
        return false;
    }
    return record.stamp.exists && StampOfFile(GetCacheIconPath(cache)) == record.stamp;
}

DWORD FeedBodyLimit()
{
    const DWORD limit = g_bodyLimit.load();
    return limit ? limit : kMaxFeedBytes;
}

// An empty file "rss<hex>.tmp" in the cache folder (made when missing).
bool MakeTempFile(std::wstring& path)
{
    path.clear();
    const std::wstring folder = GetModuleDataFolder(true, kCacheFolder);
    wchar_t temp[MAX_PATH] = {};
    if (folder.empty() || !::GetTempFileNameW(folder.c_str(), kTempPrefix, 0, temp)) {
        return false;
    }
    path = temp;
    return true;
}

void DeleteTempFile(std::wstring& path)
{
    if (!path.empty()) {
        ::DeleteFileW(path.c_str());
        path.clear();
    }
}

std::wstring StyleSheetPath()
{
    {
        std::lock_guard<std::mutex> guard(g_hookLock);
        if (!g_styleSheetOverride.empty()) {
            return g_styleSheetOverride;
        }
    }
    std::wstring path;
    GetProgramFolderPath(kStyleSheet, path);
    return path;
}

} // namespace

int GetFeedItemLimit()
{
    return g_itemLimit;
}

void SetFeedItemLimit(int maxitem)
{
    g_itemLimit = maxitem;
}

CGetRSSRequest::CGetRSSRequest(const std::wstring& link, const std::wstring& cache, bool autoDownload)
    : m_link(link), m_cache(cache), m_autoDownload(autoDownload ? 1 : 0)
{
    // Names from the movie never lead out of the cache folder, and a name without a file starts a new one.
    const std::wstring path =
        m_cache.empty() || HasParentOrStreamPart(m_cache) ? std::wstring() : GetCacheFilePath(m_cache);
    if (path.empty() || !IsPlainFile(path)) {
        m_cache.clear();
    }
}

CGetRSSRequest::~CGetRSSRequest()
{
    DeleteFiles();
}

void CGetRSSRequest::AddTarget(const std::wstring& target)
{
    for (const auto& known : m_targets) {
        if (known == target) {
            return;
        }
    }
    m_targets.push_back(target);
}

void CGetRSSRequest::DeleteFiles()
{
    DeleteTempFile(m_faviconFile);
    DeleteTempFile(m_feedFile);
}

void CGetRSSRequest::TraceFailure(const std::wstring& reason) const
{
    fw::Trace(kTraceContext, L"feed " + m_link + L" not refreshed: " + reason);
}

void CGetRSSRequest::Progress(DWORD bytes)
{
    if (m_guard) {
        if (bytes == 0) {
            m_guard->Progress();
        } else {
            (void)m_guard->Received(bytes);
        }
    }
}

std::unique_ptr<CFetchGuard> CGetRSSRequest::MakeGuard(const StopFlag* stop)
{
    return std::make_unique<CFetchGuard>(stop, FeedFetchDeadline(), CFetchGuard::kNoCap, CFetchGuard::kFeedStallLimitMs,
                                         CFetchGuard::kFeedMinBytesPerSecond,
                                         CFetchGuard::kFeedMinAverageBytesPerSecond);
}

void CGetRSSRequest::Process(const StopFlag* stop)
{
    m_finishLimit = GetFeedItemLimit();
    const std::unique_ptr<CFetchGuard> guard = MakeGuard(stop);
    m_guard = guard.get();
    m_stop = guard->Flag();
    {
        // One wrapper for the feed and its icons: one host slot, one session.
        CWinInetWrapper wrapper(-1);
        // A channel with downloads to look after is merged every time: the merge restarts the missing ones.
        FeedRecord record;
        if (m_autoDownload == 0 && FindRecord(m_link, m_cache, record)) {
            wrapper.SetValidators(record.etag, record.lastModified);
        }
        CXmlDoc doc;
        const FeedStep step = FetchAndTransform(wrapper, doc);
        if (step == FeedStep::kNotModified) {
            m_notModified = true;
            m_status = kStatusOk;
        } else if (step == FeedStep::kOffline) {
            m_status = kStatusDisconnected;
        } else if (step != FeedStep::kOk) {
            m_status = kStatusFailed;
        } else {
            HRESULT hr = doc.Save(m_feedFile);
            if (hr != S_OK) {
                TraceFailure(L"the cache document was not saved, 0x" + Hex(hr));
            }
            m_status = hr == S_OK ? kStatusOk : kStatusFailed;
            if (m_status == kStatusOk) {
                m_merge = CFeedCache::Prepare(m_cache, m_feedFile);
                // The icon movie is placed only when the cache is written.
                if (m_merge && m_merge->old && m_merge->fresh && m_merge->fresh->SameDateAs(*m_merge->old)) {
                    m_iconSkipped = true;
                } else {
                    MakeFavicon(wrapper);
                }
            }
        }
    }
    m_stop = nullptr;
    m_guard = nullptr;
}

FeedStep CGetRSSRequest::FetchAndTransform(CWinInetWrapper& wrapper, CXmlDoc& doc)
{
    const FeedStep fetched = FetchFeedFile(wrapper, m_feedFile);
    if (fetched != FeedStep::kOk) {
        return fetched;
    }
    FeedLoadInfo load;
    // Spaces between the elements of inline markup are text the movie must show.
    const bool loaded = doc.Create(kXmlFromOutside) == S_OK &&
                        SUCCEEDED(doc.Get()->put_preserveWhiteSpace(VARIANT_TRUE)) &&
                        LoadFeedFile(doc, m_feedFile, m_contentType, load);
    if (load.repairs != 0) {
        fw::Trace(kTraceContext, L"feed " + m_link + L" (" + load.encoding + L") did not load as it stands: " +
                                     load.firstError + L"; " + std::to_wstring(load.repairs) + L" places repaired" +
                                     (loaded ? L"" : L", still no document"));
    }
    if (!loaded) {
        TraceFailure(L"the feed does not load as XML (" + load.encoding + L"): " + load.error);
        return FeedStep::kNotXml;
    }
    return TransformToCacheDocument(doc);
}

FeedStep CGetRSSRequest::Check(const StopFlag* stop, std::wstring& title)
{
    title.clear();
    m_finishLimit = GetFeedItemLimit();
    FeedStep step = FeedStep::kOk;
    {
        const std::unique_ptr<CFetchGuard> guard = MakeGuard(stop);
        m_guard = guard.get();
        m_stop = guard->Flag();
        CWinInetWrapper wrapper(-1);
        CXmlDoc doc;
        step = FetchAndTransform(wrapper, doc);
        if (step == FeedStep::kOk) {
            fw::ComPtr<IXMLDOMNode> node;
            if (SelectXmlNode(doc.Get(), L"/cachedata/title", node) != S_OK) {
                TraceFailure(L"the cache document has no title");
                step = FeedStep::kNoCacheDocument;
            } else if (FAILED(GetXmlNodeText(node.Get(), title))) {
                title.clear();
                step = FeedStep::kNotFinished;
            }
        }
        m_stop = nullptr;
        m_guard = nullptr;
    }
    DeleteFiles();
    return step;
}

bool CGetRSSRequest::CopyBody(CWinInetWrapper& wrapper, const std::wstring& path, DWORD limit)
{
    m_overLimit = false;
    fw::UniqueHandle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return false;
    }
    // An announced length is only a claim: beyond the limit it sizes nothing.
    const LONG length = wrapper.ContentLength();
    if (length >= 0 && static_cast<DWORD>(length) <= limit) {
        LARGE_INTEGER size = {};
        size.QuadPart = length;
        LARGE_INTEGER start = {};
        if (!::SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN) || !::SetEndOfFile(file.get()) ||
            !::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)) {
            return false;
        }
    }
    char buffer[kBlockSize];
    int n = 0;
    DWORD total = 0;
    for (;;) {
        n = wrapper.Read(buffer, kBlockSize, m_stop);
        if (n <= 0 || StopRaised(m_stop)) {
            break;
        }
        Progress(static_cast<DWORD>(n));
        if (static_cast<DWORD>(n) > limit - total) {
            m_overLimit = true;
            return false;
        }
        total += static_cast<DWORD>(n);
        DWORD written = 0;
        if (!::WriteFile(file.get(), buffer, static_cast<DWORD>(n), &written, nullptr) ||
            written != static_cast<DWORD>(n)) {
            return false;
        }
    }
    return n == 0 && !StopRaised(m_stop);
}

int CGetRSSRequest::FetchFeed(CWinInetWrapper& wrapper, std::wstring& feedFile)
{
    switch (FetchFeedFile(wrapper, feedFile)) {
    case FeedStep::kOk:
        return kStatusOk;
    case FeedStep::kOffline:
        return kStatusDisconnected;
    default:
        return kStatusFailed;
    }
}

FeedStep CGetRSSRequest::FetchFeedFile(CWinInetWrapper& wrapper, std::wstring& feedFile)
{
    feedFile.clear();
    if (m_guard) {
        m_guard->Watch(true);
    }
    FeedStep result = FeedStep::kOpenFailed;
    const int r = wrapper.OpenURL(m_link, m_stop, true);
    if (r == CWinInetWrapper::kOpenNotModified) {
        result = FeedStep::kNotModified;
    } else if (r == CWinInetWrapper::kOpenOffline) {
        TraceFailure(L"offline");
        result = FeedStep::kOffline;
    } else if (r == CWinInetWrapper::kOpenOk) {
        Progress(0);
        m_contentType = wrapper.ContentType();
        m_etag = wrapper.ETag();
        m_lastModified = wrapper.LastModifiedText();
        std::wstring temp;
        if (!MakeTempFile(temp)) {
            TraceFailure(L"no temporary file");
            result = FeedStep::kNoTempFile;
        } else if (CopyBody(wrapper, temp, FeedBodyLimit())) {
            feedFile = temp;
            result = FeedStep::kOk;
        } else {
            TraceFailure(ReadFailure());
            ::DeleteFileW(temp.c_str());
            result = m_overLimit ? FeedStep::kTooLarge : FeedStep::kReadFailed;
        }
    } else {
        const bool late = m_guard && m_guard->DeadlinePassed();
        TraceFailure(late                                   ? ReadFailure()
                     : r == CWinInetWrapper::kOpenCancelled ? L"stopped or stalled before an answer"
                     : r == CWinInetWrapper::kOpenBadUrl    ? L"not a URL to fetch"
                                                            : L"the fetch failed (the reason is traced under http)");
        result = r == CWinInetWrapper::kOpenBadUrl      ? FeedStep::kBadUrl
                 : r == CWinInetWrapper::kOpenCancelled ? FeedStep::kStopped
                                                        : FeedStep::kOpenFailed;
    }
    if (m_guard) {
        m_guard->Watch(false);
    }
    return result;
}

std::wstring CGetRSSRequest::ReadFailure() const
{
    if (m_guard && m_guard->DeadlinePassed()) {
        return m_guard->Describe();
    }
    if (m_overLimit) {
        return L"the body has more than " + std::to_wstring(FeedBodyLimit()) + L" bytes";
    }
    return StopRaised(m_stop) ? L"stopped or stalled while reading" : L"the body was not read whole";
}

int CGetRSSRequest::TransformToCache(CXmlDoc& feed)
{
    return TransformToCacheDocument(feed) == FeedStep::kOk ? kStatusOk : kStatusFailed;
}

FeedStep CGetRSSRequest::TransformToCacheDocument(CXmlDoc& feed)
{
    const std::wstring sheet = StyleSheetPath();
    if (!IsPlainFile(sheet)) {
        TraceFailure(L"the style sheet " + sheet + L" is missing");
        return FeedStep::kNoStyleSheet;
    }
    // The output goes straight into a document set up as the feed's, which then takes the feed's place.
    CXmlDoc cache;
    VARIANT_BOOL preserve = VARIANT_FALSE;
    HRESULT hr = !feed ? E_POINTER : cache.Create(kXmlFromOutside);
    if (SUCCEEDED(hr) && SUCCEEDED(hr = feed.Get()->get_preserveWhiteSpace(&preserve)) &&
        SUCCEEDED(hr = cache.Get()->put_preserveWhiteSpace(preserve))) {
        hr = CFeedStyleSheet::Instance().TransformInto(feed.Get(), sheet, cache.Get());
    }
    // Output that is no document (none, for a document that is no feed) would be saved as an empty cache document
    // and reported as a success. Wine fails the transform itself when it has no document to load its output into.
    fw::ComPtr<IXMLDOMElement> root;
    if (FAILED(hr) || cache.Root(root) != S_OK) {
        TraceFailure(L"the transform of the feed by " + sheet + L" gave no document" +
                     (FAILED(hr) ? L", 0x" + Hex(hr) : std::wstring()));
        return FeedStep::kNoCacheDocument;
    }
    feed.Swap(cache);
    if ((hr = FinishCacheDocument(feed.Get(), m_link, m_finishLimit, &m_droppedItems)) != S_OK) {
        TraceFailure(L"the cache document was not finished, 0x" + Hex(hr));
        return FeedStep::kNotFinished;
    }
    return FeedStep::kOk;
}

void CGetRSSRequest::MakeFavicon(CWinInetWrapper& wrapper)
{
    m_iconKept = false;
    m_iconAnswer = IconAnswer();
    // The icon of the channel's movie is asked for with the validators of its answer, wherever the walk reaches it.
    IconRecord known;
    m_iconKnown =
        FindIconRecord(m_link, m_cache, known) ? IconAnswer{known.url, known.etag, known.lastModified} : IconAnswer();
    std::wstring icon;
    std::wstring movie;
    if (!MakeTempFile(icon)) {
        return;
    }
    if (!MakeTempFile(movie)) {
        DeleteTempFile(icon);
        return;
    }
    const int fetched = FetchFavicon(wrapper, m_link, icon);
    if (fetched == kIconNotModified) {
        m_iconKept = true;
    } else if (fetched == 0 && ConvertImageToSwf(icon, movie, 1) == 1) {
        DeleteTempFile(icon);
        DeleteTempFile(m_faviconFile);
        m_faviconFile = movie;
        return;
    }
    m_iconAnswer = IconAnswer();
    DeleteTempFile(icon);
    DeleteTempFile(movie);
}

int CGetRSSRequest::FetchFavicon(CWinInetWrapper& wrapper, const std::wstring& link, const std::wstring& target)
{
    constexpr size_t kSchemeEnd = 8; // past "http://" and the host's first character
    std::wstring url = link;
    if (url.size() < kSchemeEnd || url.compare(0, 7, L"http://") != 0) {
        return 1;
    }
    for (;;) {
        bool last = false;
        if (url.back() != L'/') {
            size_t p = url.rfind(L'/');
            if (p != std::wstring::npos && p > kSchemeEnd - 1) {
                url.resize(p);
                size_t q = url.rfind(L'/');
                last = q == std::wstring::npos || q < kSchemeEnd;
            } else {
                last = true;
            }
        } else {
            url.pop_back();
        }
        if (m_guard) {
            m_guard->Watch(true);
        }
        const std::wstring iconUrl = url + L"/favicon.ico";
        if (!m_iconKnown.url.empty() && iconUrl == m_iconKnown.url) {
            wrapper.SetValidators(m_iconKnown.etag, m_iconKnown.lastModified);
        }
        const int r = wrapper.OpenURL(iconUrl, m_stop, true);
        int result = -1;
        if (r == CWinInetWrapper::kOpenNotModified) {
            result = kIconNotModified;
        } else if (r == CWinInetWrapper::kOpenOk) {
            Progress(0);
            m_iconAnswer = IconAnswer{iconUrl, wrapper.ETag(), wrapper.LastModifiedText()};
            result = CopyBody(wrapper, target, kMaxIconBytes) ? 0 : 1;
        } else if (r != CWinInetWrapper::kOpenFailed || StopRaised(m_stop) || last) {
            result = 1;
        }
        if (m_guard) {
            m_guard->Watch(false);
        }
        if (result != -1) {
            return result;
        }
    }
}

void CGetRSSRequest::PlaceFavicon()
{
    const std::wstring movie = GetCacheIconPath(m_cache);
    // An icon left unasked (the cache looked unchanged, and was written after all) keeps the movie there.
    if (movie.empty() || m_iconSkipped) {
        return;
    }
    if (m_iconKept) {
        // "Not modified" vouched for the movie the record describes; one changed or gone since is not that movie,
        // and the next refresh asks in full.
        IconRecord record;
        if (!FindIconRecord(m_link, m_cache, record)) {
            g_iconRecords.Forget(m_link);
        }
        return;
    }
    // After every written update the icon movie is the new one, or gone when the site has none.
    ::SetFileAttributesW(movie.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(movie.c_str());
    if (!m_faviconFile.empty() && ::MoveFileW(m_faviconFile.c_str(), movie.c_str())) {
        m_faviconFile.clear();
        if (!m_iconAnswer.etag.empty() || !m_iconAnswer.lastModified.empty()) {
            g_iconRecords.Remember(m_link, IconRecord{m_iconAnswer.url, m_iconAnswer.etag, m_iconAnswer.lastModified,
                                                      m_cache, StampOfFile(movie)});
            return;
        }
    }
    g_iconRecords.Forget(m_link);
}

bool CGetRSSRequest::Finish(IFeedPodcastList& podcasts, IModuleHost* host)
{
    int cacheSize = -1;
    std::wstring title;
    std::wstring description;
    int limit = GetFeedItemLimit();
    if (m_droppedItems != 0 && limit > m_finishLimit) {
        // The items beyond the limit of the finishing are gone: a larger limit since then takes effect at the
        // next refresh, and old headlines do not take the places of new ones meanwhile.
        limit = m_finishLimit;
    }
    bool unchanged = false;
    bool written = false;
    if (m_status == kStatusOk && m_notModified) {
        // Nothing new, as a merge of the same answer would find: the cache and its icon stay as they are.
        unchanged = true;
        FeedRecord record;
        if (FindRecord(m_link, m_cache, record)) {
            cacheSize = record.itemCount;
        } else {
            // Written since the worker asked: whatever wrote it, the feed has nothing beyond it.
            cacheSize = static_cast<int>(CFeedCache(GetCacheFilePath(m_cache), 0).GetItemCount());
            g_feedRecords.Forget(m_link);
        }
    } else if (m_status == kStatusOk &&
               CFeedCache::Update(m_cache, limit, podcasts, m_autoDownload != 0, cacheSize, title, description,
                                  m_feedFile, std::move(m_merge), &unchanged)) {
        written = true;
        PlaceFavicon();
        // A channel the list does not name (the movie may ask for any feed) has nothing to record there.
        const std::wstring folder = GetModuleDataFolder(true, kCacheFolder);
        bool listed = true;
        if (!folder.empty() &&
            !UpdateChannel(folder, m_link, m_cache, std::to_wstring(cacheSize), title, description, &listed) &&
            listed) {
            fw::Trace(kTraceContext, L"feed " + m_link + L" refreshed, but the channel list was not updated");
        }
    } else if (m_status == kStatusOk && !unchanged) {
        // A feed with nothing new keeps its cache as it is: no failure.
        TraceFailure(L"the cache " + m_cache + L" was not written");
    }
    if (m_status == kStatusOk && !m_notModified) {
        if ((written || unchanged) && (!m_etag.empty() || !m_lastModified.empty())) {
            FeedRecord record;
            record.etag = m_etag;
            record.lastModified = m_lastModified;
            record.cache = m_cache;
            record.stamp = StampOfFile(GetCacheFilePath(m_cache));
            record.itemCount = cacheSize;
            g_feedRecords.Remember(m_link, std::move(record));
        } else {
            g_feedRecords.Forget(m_link);
        }
    }

    const std::wstring xml = BuildStatusXml(cacheSize, m_status);
    if (host == nullptr || host->Window() == nullptr) {
        return false;
    }
    for (const auto& target : m_targets) {
        host->CallFlash(target, kRefreshLabel, xml);
    }
    return true;
}

std::wstring CGetRSSRequest::BuildStatusXml(int cacheSize, int status) const
{
    // The cache name is escaped too: whatever the movie sent comes back as text, never as markup.
    std::wstring xml = L"<arg><channel><link>" + EscapeXmlText(m_link) + L"</link><cache>" + EscapeXmlText(m_cache) +
                       L"</cache><cachesize>" + std::to_wstring(cacheSize) + L"</cachesize>";
    switch (status) {
    case kStatusOk:
        xml += L"<status>OK</status>";
        break;
    case kStatusFailed:
        xml += L"<status>Failed</status>";
        break;
    case kStatusDisconnected:
        xml += L"<status>Disconnected</status>";
        break;
    default:
        break;
    }
    xml += L"</channel></arg>";
    return xml;
}

namespace testhooks {
void SetFeedStyleSheet(const std::wstring& path)
{
    std::lock_guard<std::mutex> guard(g_hookLock);
    g_styleSheetOverride = path;
}

void SetFeedBodyLimit(DWORD bytes)
{
    g_bodyLimit = bytes;
}
} // namespace testhooks

#include "FeedCache.h"

#include <shlwapi.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <unordered_map>

#include "base/DataFolders.h"
#include "base/FileUtil.h"
#include "base/PathInsideFolder.h"
#include "framework/Trace.h"
#include "base/TextCompare.h"

namespace {

constexpr const wchar_t kCacheFolder[] = L"RSS\\Cache";
constexpr const wchar_t kCacheNamePrefix[] = L"RSS/Cache/";
constexpr unsigned kLastCacheNumber = 0xFFFF;

thread_local int t_loads = 0;

} // namespace

FeedFileStamp StampOfFile(const std::wstring& path)
{
    FeedFileStamp stamp;
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!path.empty() && ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        stamp.exists = true;
        stamp.size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        stamp.written =
            (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    }
    return stamp;
}

namespace {

// What Compare looks at before the title: items with equal keys compare as 0 or 1, all others as -1.
std::wstring MatchKey(const CFeedCacheItem& item)
{
    std::wstring key = item.Link();
    key += L'\0';
    key += item.Date();
    key += L'\0';
    key += item.Url();
    return key;
}

} // namespace

std::wstring GetCacheFilePath(const std::wstring& name)
{
    const std::wstring base = GetModuleDataFolder(false);
    if (base.empty() || name.empty()) {
        return std::wstring();
    }
    const std::wstring folder = base + L"\\" + kCacheFolder;
    std::wstring path = PathInsideFolder(base + L"\\" + name, folder);
    // Only the names the module gives its cache files ("<hex>.xml" right in the folder): the folder also
    // holds the channel list, the podcast list and the icon movies, and none of them is a cache.
    const size_t start = folder.size() + 1;
    if (path.size() <= start + 4 || path.find(L'\\', start) != std::wstring::npos || !EndsWithNoCase(path, L".xml")) {
        return std::wstring();
    }
    for (size_t i = start; i < path.size() - 4; ++i) {
        if (!std::iswxdigit(path[i])) {
            return std::wstring();
        }
    }
    return path;
}

std::wstring GetCacheIconPath(const std::wstring& name)
{
    std::wstring path = GetCacheFilePath(name);
    if (!path.empty()) {
        path.replace(path.size() - 4, 4, L".swf");
    }
    return path;
}

bool SaveXmlFileSafely(const CXmlDoc& doc, const std::wstring& path)
{
    if (!doc) {
        return false;
    }
    // The "rss*.tmp" pattern is the one the module sweeps at start-up, should a save be cut off.
    return ReplaceFileSafely(path, L"rss", [&doc](const std::wstring& temp) { return doc.Save(temp) == S_OK; });
}

CFeedCache::CFeedCache(const std::wstring& path, int maxitem) : m_maxitem(maxitem)
{
    if (!path.empty()) {
        ++t_loads;
    }
    // The fetched feed's text comes from outside, and the cache files carry the same text.
    if (FAILED(m_doc.Create(kXmlFromOutside)) || path.empty() || m_doc.LoadFile(path) != S_OK) {
        return;
    }
    ReadText(L"cachedata/date", m_date);
    fw::ComPtr<IXMLDOMNodeList> nodes;
    if (SelectXmlNodes(m_doc.Get(), L"cachedata/item", nodes) != S_OK) {
        return;
    }
    long count = 0;
    if (FAILED(nodes->get_length(&count))) {
        return;
    }
    for (long i = 0; i < count; ++i) {
        fw::ComPtr<IXMLDOMNode> node;
        fw::ComPtr<IXMLDOMElement> element;
        if (nodes->get_item(i, node.Put()) == S_OK && SUCCEEDED(node.As(kIidXmlDomElement, element))) {
            m_items.push_back(std::make_unique<CFeedCacheItem>(element.Get()));
        }
    }
    bool allDated = std::all_of(m_items.begin(), m_items.end(), [](const auto& item) { return item->HasDate(); });
    if (allDated) {
        std::stable_sort(m_items.begin(), m_items.end(),
                         [](const auto& a, const auto& b) { return a->Date() > b->Date(); });
    }
}

CFeedCache::~CFeedCache() = default;

bool CFeedCache::HasContent() const
{
    fw::ComPtr<IXMLDOMNode> root;
    return m_doc && SelectXmlNode(m_doc.Get(), L"/cachedata", root) == S_OK;
}

void CFeedCache::ReadText(const wchar_t* xpath, std::wstring& text) const
{
    (void)SelectXmlText(m_doc.Get(), xpath, text);
}

void CFeedCache::GetTitle(std::wstring& title) const
{
    ReadText(L"cachedata/title", title);
}

void CFeedCache::GetDescription(std::wstring& description) const
{
    ReadText(L"cachedata/description", description);
}

void CFeedCache::RemovePodcasts(IFeedPodcastList& podcasts)
{
    for (const auto& item : m_items) {
        if (item->Podcast()) {
            podcasts.Remove(item->Podcast());
        }
    }
}

void CFeedCache::RemoveLastItem()
{
    fw::ComPtr<IXMLDOMNode> parent;
    IXMLDOMElement* element = m_items.back()->Element();
    if (element && SUCCEEDED(element->get_parentNode(parent.Put())) && parent) {
        fw::ComPtr<IXMLDOMNode> removed;
        fw::TraceIfFailed(parent->removeChild(element, removed.Put()), L"feeds", L"removing a cache item");
    }
    m_items.pop_back();
}

bool CFeedCache::Merge(CFeedCache& old, IFeedPodcastList& podcasts, bool autoDownload)
{
    // A fetched document that is no cache document (it did not load, or the style sheet did not know the
    // feed) says nothing about the feed: the cache keeps what it has.
    fw::ComPtr<IXMLDOMNode> root;
    if (!m_doc || SelectXmlNode(m_doc.Get(), L"/cachedata", root) != S_OK) {
        return false;
    }
    bool changed = m_items.empty();
    if (SameDateAs(old)) {
        if (autoDownload && m_maxitem > 0) {
            for (const auto& item : old.m_items) {
                item->RegisterPodcast(podcasts);
            }
        }
        // An unchanged feed leaves the file alone, also when it answers without items.
        return false;
    }

    // The first old item with the same link, date and enclosure, found through an index in place of a scan
    // of the old items for every new one.
    std::unordered_map<std::wstring, CFeedCacheItem*> index;
    index.reserve(old.m_items.size());
    for (const auto& cached : old.m_items) {
        index.emplace(MatchKey(*cached), cached.get());
    }
    int n = 0;
    for (const auto& item : m_items) {
        if (n >= m_maxitem) {
            break;
        }
        IFeedPodcastItem* podcast = item->Podcast() ? podcasts.FindOrAdd(item->Podcast()) : nullptr;
        const auto found = index.find(MatchKey(*item));
        CFeedCacheItem* match = found == index.end() ? nullptr : found->second;
        const int comparison = match ? item->Compare(*match) : -1;
        if (match && comparison == 0) {
            std::wstring path;
            if (podcast && autoDownload && podcast->GetLocalPath(path) == 1) {
                podcast->StartDownload(std::wstring());
            }
            match->SetMatched();
        } else {
            changed = true;
            if (podcast) {
                podcast->SetDownload(autoDownload ? 1 : 0);
            }
            if (match) {
                match->SetMatched();
            }
        }
        ++n;
    }

    for (const auto& cached : old.m_items) {
        if (cached->IsMatched()) {
            continue;
        }
        if (n >= m_maxitem) {
            if (cached->Podcast()) {
                podcasts.Remove(cached->Podcast());
            }
        } else {
            fw::ComPtr<IXMLDOMNode> copy;
            fw::ComPtr<IXMLDOMNode> appended;
            fw::ComPtr<IXMLDOMElement> element;
            if (cached->Element() && SUCCEEDED(cached->Element()->cloneNode(VARIANT_TRUE, copy.Put())) &&
                SUCCEEDED(root->appendChild(copy.Get(), appended.Put())) &&
                SUCCEEDED(appended.As(kIidXmlDomElement, element))) {
                m_items.push_back(std::make_unique<CFeedCacheItem>(element.Get()));
                if (autoDownload) {
                    m_items.back()->RegisterPodcast(podcasts);
                }
            }
        }
        ++n;
    }

    const size_t limit = m_maxitem > 0 ? static_cast<size_t>(m_maxitem) : 0;
    while (m_items.size() > limit) {
        RemoveLastItem();
    }
    return changed;
}

bool CFeedCache::Save(const std::wstring& path)
{
    return SaveXmlFileSafely(m_doc, path);
}

std::unique_ptr<FeedMergeInput> CFeedCache::Prepare(const std::wstring& cache, const std::wstring& feedFile)
{
    if (feedFile.empty()) {
        return nullptr;
    }
    auto input = std::make_unique<FeedMergeInput>();
    const std::wstring oldPath = GetCacheFilePath(cache);
    input->cache = cache;
    input->stamp = StampOfFile(oldPath);
    input->old = std::make_unique<CFeedCache>(oldPath, 0);
    input->fresh = std::make_unique<CFeedCache>(feedFile, 0);
    // Read again here: a file written while it was loaded is loaded once more by Update.
    if (!(StampOfFile(oldPath) == input->stamp)) {
        input->old.reset();
    }
    return input;
}

bool CFeedCache::Update(std::wstring& cache, int maxitem, IFeedPodcastList& podcasts, bool autoDownload, int& itemCount,
                        std::wstring& title, std::wstring& description, const std::wstring& feedFile,
                        std::unique_ptr<FeedMergeInput> prepared, bool* unchanged)
{
    if (unchanged) {
        *unchanged = false;
    }
    itemCount = 0;
    title.clear();
    description.clear();
    const std::wstring folder = GetModuleDataFolder(true, kCacheFolder);
    const std::wstring oldPath = GetCacheFilePath(cache);
    // Another refresh of the same cache may have written it since it was loaded ahead.
    std::unique_ptr<CFeedCache> oldCache;
    std::unique_ptr<CFeedCache> freshCache;
    if (prepared) {
        if (prepared->old && prepared->cache == cache && prepared->stamp == StampOfFile(oldPath)) {
            oldCache = std::move(prepared->old);
        }
        freshCache = std::move(prepared->fresh);
    }
    if (!oldCache) {
        oldCache = std::make_unique<CFeedCache>(oldPath, maxitem);
    }
    if (!freshCache) {
        freshCache = std::make_unique<CFeedCache>(feedFile, maxitem);
    }
    oldCache->m_maxitem = maxitem;
    freshCache->m_maxitem = maxitem;
    CFeedCache& old = *oldCache;
    CFeedCache& fresh = *freshCache;
    itemCount = static_cast<int>(old.GetItemCount());
    if (folder.empty()) {
        return false;
    }
    if (!fresh.Merge(old, podcasts, autoDownload)) {
        if (unchanged) {
            *unchanged = true;
        }
        return false;
    }

    if (!oldPath.empty() && FileExists(oldPath)) {
        // A save that fails keeps the old file: the channel keeps its headlines and its count.
        if (!fresh.Save(oldPath)) {
            return false;
        }
        RewriteFileTrimmed(oldPath, L"\n", L"");
    } else {
        std::wstring name;
        for (unsigned n = 1; n <= kLastCacheNumber && name.empty(); ++n) {
            wchar_t number[16] = {};
            std::swprintf(number, 16, L"%x", n);
            const std::wstring path = folder + L"\\" + number + L".xml";
            if (FileExists(path)) {
                continue;
            }
            // Creating the empty file reserves the name.
            fw::UniqueHandle file(
                ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!file) {
                continue;
            }
            file.reset();
            if (!fresh.Save(path)) {
                ::DeleteFileW(path.c_str());
                return false;
            }
            RewriteFileTrimmed(path, L"\n", L"");
            name = std::wstring(kCacheNamePrefix) + number + L".xml";
        }
        if (name.empty()) {
            return false;
        }
        cache = name;
    }
    itemCount = static_cast<int>(fresh.GetItemCount());
    fresh.GetTitle(title);
    fresh.GetDescription(description);
    return true;
}

namespace testhooks {
int FeedCacheLoadsOnThisThread()
{
    return t_loads;
}
} // namespace testhooks

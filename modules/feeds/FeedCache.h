#pragma once
// A channel's cache document ("RSS/Cache/%x.xml" below the per-user data folder, or a freshly transformed
// feed in the same shape): root `cachedata` with `title`, `description`, `date` and one `item` per
// headline. The merge keeps headlines that left the feed until the item limit pushes them out and starts
// or drops the downloads of their enclosures.
#include <windows.h>
#include <msxml2.h>

#include <memory>
#include <string>
#include <vector>

#include "base/XmlDoc.h"
#include "modules/feeds/FeedCacheItem.h"
#include "modules/feeds/FeedPodcastList.h"

struct FeedMergeInput;

class CFeedCache {
public:
    // Loads the file; a file that cannot be read gives an empty cache. `maxitem` limits only the merge.
    CFeedCache(const std::wstring& path, int maxitem);
    virtual ~CFeedCache();
    CFeedCache(const CFeedCache&) = delete;
    CFeedCache& operator=(const CFeedCache&) = delete;

    // This is the fetched feed, `old` the current cache. True when this document must be written.
    bool Merge(CFeedCache& old, IFeedPodcastList& podcasts, bool autoDownload);
    // Writes the document over the file through a temporary file beside it, so that a failed save
    // leaves the file as it was. True when written.
    bool Save(const std::wstring& path);
    void GetTitle(std::wstring& title) const;
    void GetDescription(std::wstring& description) const;
    // Forgets the enclosure of every item in the podcast list.
    void RemovePodcasts(IFeedPodcastList& podcasts);

    // Merges the fetched feed file into the channel's cache file `cache` (relative to the per-user data
    // folder; a new "RSS/Cache/%x.xml" name when it names no file of the cache folder, handed back when
    // written). `itemCount` is the old cache's item count, or the new one when written; title and
    // description are the feed's when the merge found something new. True when the cache file was written.
    // `prepared` (from Prepare, may be null) stands in for loading the two files while the cache file is still
    // the one it was read from. `unchanged` (may be null) tells a merge that found nothing to write, which is
    // no failure, from a cache that could not be written.
    static bool Update(std::wstring& cache, int maxitem, IFeedPodcastList& podcasts, bool autoDownload, int& itemCount,
                       std::wstring& title, std::wstring& description, const std::wstring& feedFile,
                       std::unique_ptr<FeedMergeInput> prepared = nullptr, bool* unchanged = nullptr);
    // Loads the cache file `cache` and the fetched feed file for a later Update, on any thread with COM: the
    // parse of a large cache stays off the user-interface thread. Null when there is nothing to load.
    static std::unique_ptr<FeedMergeInput> Prepare(const std::wstring& cache, const std::wstring& feedFile);

    size_t GetItemCount() const { return m_items.size(); }
    const CFeedCacheItem& GetItem(size_t index) const { return *m_items[index]; }
    const std::wstring& GetDate() const { return m_date; }
    // True when this fetched feed carries the old cache's date: a merge leaves the cache as it is.
    bool SameDateAs(const CFeedCache& old) const { return !m_date.empty() && m_date == old.m_date; }
    // True when the file held a `cachedata` document.
    bool HasContent() const;
    IXMLDOMDocument2* GetDocument() const { return m_doc.Get(); }

private:
    void ReadText(const wchar_t* xpath, std::wstring& text) const;
    // Removes the last item from the list and its element from the document.
    void RemoveLastItem();

    std::vector<std::unique_ptr<CFeedCacheItem>> m_items;
    CXmlDoc m_doc;
    std::wstring m_date;
    int m_maxitem;
};

// A stamp of the cache file (absent, or its size and write time) tells whether it changed since Prepare.
struct FeedFileStamp {
    bool exists = false;
    ULONGLONG size = 0;
    ULONGLONG written = 0;
    bool operator==(const FeedFileStamp& other) const
    {
        return exists == other.exists && size == other.size && written == other.written;
    }
};

// The stamp of a file as it is now.
FeedFileStamp StampOfFile(const std::wstring& path);

struct FeedMergeInput {
    std::wstring cache;
    FeedFileStamp stamp;
    std::unique_ptr<CFeedCache> old;
    std::unique_ptr<CFeedCache> fresh;
};

// The full path of a cache file named relative to the per-user data folder ("RSS/Cache/1a.xml"), or empty
// when the name does not lead to a file inside the folder "RSS\Cache": names from the movie and from the
// channel list never reach other files.
// Only names of the form "<hex>.xml" right in that folder are cache files.
std::wstring GetCacheFilePath(const std::wstring& name);
// The site-icon movie beside the cache file of that name (".swf" in place of ".xml"), or empty when the
// name is no cache file's.
std::wstring GetCacheIconPath(const std::wstring& name);
// Writes the document to a temporary file beside `path`, then moves it over `path` (its attributes cleared
// first); a failure leaves `path` as it was. True when written.
bool SaveXmlFileSafely(const CXmlDoc& doc, const std::wstring& path);

namespace testhooks {
// How many cache or feed files CFeedCache has loaded on the calling thread.
int FeedCacheLoadsOnThisThread();
} // namespace testhooks

#pragma once
// One feed of a "getRSS" command. On the feed worker it is fetched into a temporary file, turned into the
// cache document by the installed style sheet feed2cache.xslt, and the site's favicon is turned into a small
// movie; back on the user-interface thread it is merged into the channel's cache file, recorded in
// channels.opml and answered with `onRefreshRSS` to every movie target that asked for it.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/ModuleHost.h"
#include "modules/feeds/FeedPodcastList.h"
#include "modules/http/FetchGuard.h"
#include "framework/StopFlag.h"

class CWinInetWrapper;
class CXmlDoc;
struct FeedMergeInput;

// The item limit of every cache merge in the process: 50 until a "getRSS" command carries another.
int GetFeedItemLimit();
void SetFeedItemLimit(int maxitem);

// Where a feed's way to its cache document ended. The board and the settings program's feed check go this
// one way, so a feed that the check passes is one the board can show.
enum class FeedStep : int {
    kOk,
    kOffline,         // the computer is not connected
    kOpenFailed,      // the request failed while connected (a status, a redirect loop, no answer in time)
    kBadUrl,          // no URL to fetch
    kStopped,         // the stop flag, or the stall guard, ended it before an answer
    kNoTempFile,      // no temporary file could be made
    kReadFailed,      // reading the body failed or was stopped
    kTooLarge,        // the body is larger than the limit
    kNotXml,          // the body does not load as XML, even repaired
    kNoStyleSheet,    // the installed style sheet is missing
    kNoCacheDocument, // the style sheet gives no cache document
    kNotFinished,     // the cache document could not be finished
    kNotModified,     // the server answered that the feed is the one the channel's cache was made from
};

class CGetRSSRequest {
public:
    enum : int {
        kStatusOk = 0,
        kStatusFailed = 1,
        kStatusDisconnected = 2,
        kStatusPending = 3, // not processed yet
    };
    static constexpr DWORD kBlockSize = 1024;
    // A site icon larger than this is not read: the largest icon that converts (1024 x 1024, four bytes a
    // pixel, uncompressed) is a quarter of it.
    static constexpr DWORD kMaxIconBytes = 16 * 1024 * 1024;

    // `cache` is the channel's cache file relative to the per-user data folder; a name that names no file
    // of the cache folder is dropped, so that the merge starts a new file.
    CGetRSSRequest(const std::wstring& link, const std::wstring& cache, bool autoDownload);
    // Deletes the temporary files that are still the request's.
    ~CGetRSSRequest();
    CGetRSSRequest(const CGetRSSRequest&) = delete;
    CGetRSSRequest& operator=(const CGetRSSRequest&) = delete;

    // Appends a movie target unless it is already there.
    void AddTarget(const std::wstring& target);

    // Worker thread, COM initialised. `stop` is the worker's stop flag. Sets the status.
    void Process(const StopFlag* stop);
    // 0 with the fetched body in a new temporary file, 1 failed, 2 offline.
    int FetchFeed(CWinInetWrapper& wrapper, std::wstring& feedFile);
    // The same with the reason; the temporary file exists only after kOk.
    FeedStep FetchFeedFile(CWinInetWrapper& wrapper, std::wstring& feedFile);
    // Fetches the feed and turns it into the cache document in `doc`, as Process does. The fetched file stays
    // the request's (FeedFile) until DeleteFiles or the destructor.
    FeedStep FetchAndTransform(CWinInetWrapper& wrapper, CXmlDoc& doc);
    // The settings program's check of a feed URL: fetched and turned into its cache document under the stall
    // guard and the feed deadline (and `stop`), with nothing kept; `title` is the cache document's title.
    // kOk with no cachedata/title is kNoCacheDocument. COM must be initialised.
    FeedStep Check(const StopFlag* stop, std::wstring& title);
    // Replaces the feed document by its cache document. 0, or 1 when the style sheet is missing, gives no
    // output or its output is no document.
    int TransformToCache(CXmlDoc& feed);
    FeedStep TransformToCacheDocument(CXmlDoc& feed);
    // Sets the favicon file when the site has an icon that converts; or, when the server answers that the icon
    // the channel's movie was made from did not change, keeps that movie (FaviconKept).
    void MakeFavicon(CWinInetWrapper& wrapper);
    // "favicon.ico" from the feed's folder up to the site root, while the server answers with a failure.
    // 0 when one was copied to `target`, else 1; kIconNotModified when the icon that the channel's movie was
    // made from was asked for with its validators and the server answered that it did not change. Only
    // "http://" URLs are tried.
    int FetchFavicon(CWinInetWrapper& wrapper, const std::wstring& url, const std::wstring& target);
    static constexpr int kIconNotModified = 2;
    // User-interface thread, after a written cache update: the channel's icon movie becomes the new one, stays
    // (kept, or not asked for), or goes when the site has none.
    void PlaceFavicon();
    bool FaviconKept() const { return m_iconKept; }

    // User-interface thread: merges into the cache, places the site-icon movie, updates the channel list and
    // answers the targets. False when there is no main window to answer through.
    bool Finish(IFeedPodcastList& podcasts, IModuleHost* host);
    // The `onRefreshRSS` document.
    std::wstring BuildStatusXml(int cacheSize, int status) const;
    // Deletes the favicon file and the feed file when they are set.
    void DeleteFiles();

    const std::wstring& Link() const { return m_link; }
    const std::wstring& Cache() const { return m_cache; }
    const std::wstring& FeedFile() const { return m_feedFile; }
    const std::wstring& FaviconFile() const { return m_faviconFile; }
    const std::vector<std::wstring>& Targets() const { return m_targets; }
    bool AutoDownload() const { return m_autoDownload != 0; }
    int Status() const { return m_status; }

private:
    // Copies the open resource's body into the file, pre-sized to the announced length when that is within
    // `limit`. True when the body ended normally within `limit` bytes and the stop flag stayed down.
    bool CopyBody(CWinInetWrapper& wrapper, const std::wstring& path, DWORD limit);
    // Why the last fetch ended early.
    std::wstring ReadFailure() const;
    // An answer (0) or bytes of a body arrived.
    void Progress(DWORD bytes);
    // The guard of a feed's fetches: the feed's stall limit, minimum rate and deadline.
    static std::unique_ptr<CFetchGuard> MakeGuard(const StopFlag* stop);
    // Traces why this feed was not refreshed.
    void TraceFailure(const std::wstring& reason) const;

    std::wstring m_feedFile;
    std::wstring m_link;
    std::wstring m_cache;
    std::wstring m_faviconFile;
    // The feed response's Content-Type, for the decoding of its bytes.
    std::wstring m_contentType;
    bool m_overLimit = false;
    std::vector<std::wstring> m_targets;
    LONG m_autoDownload;
    int m_status = kStatusPending;
    // The item limit when the worker took the request, and how many items the finishing left out by it.
    int m_finishLimit = -1;
    size_t m_droppedItems = 0;
    // The documents of the merge, loaded on the worker.
    std::unique_ptr<FeedMergeInput> m_merge;
    // The feed's validators as its answer gave them; whether the server answered that nothing changed; whether
    // the site icon was left unasked because the merge keeps the cache as it is.
    std::wstring m_etag;
    std::wstring m_lastModified;
    bool m_notModified = false;
    bool m_iconSkipped = false;
    // The site icon: where it was found and the validators of its answer; the ones the channel's movie was made
    // from, sent when the walk reaches that address; whether the server answered that it did not change.
    struct IconAnswer {
        std::wstring url;
        std::wstring etag;
        std::wstring lastModified;
    };
    IconAnswer m_iconAnswer;
    IconAnswer m_iconKnown;
    bool m_iconKept = false;
    // What the fetches of this request wait on: raised by the worker's stop flag or by a stalled answer.
    const StopFlag* m_stop = nullptr;
    CFetchGuard* m_guard = nullptr;
};

namespace testhooks {
// Reads the style sheet from this file in place of the program's folder (empty: the program's folder again).
void SetFeedStyleSheet(const std::wstring& path);
// Another limit for the feed body in place of kMaxFeedBytes (0: that one again).
void SetFeedBodyLimit(DWORD bytes);
} // namespace testhooks

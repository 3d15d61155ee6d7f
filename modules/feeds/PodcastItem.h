#pragma once
// One podcast enclosure the board knows of: its download into the podcast folder, its file, its played
// state, and the answers the movie gets about it. Items live in the podcast list; the movie's commands and
// the feed cache reach them on the user-interface thread, the download runs on a thread of its own.
#include <windows.h>
#include <msxml2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/ModuleHost.h"
#include "framework/Handles.h"
#include "framework/Worker.h"
#include "modules/feeds/FeedPodcastList.h"
#include "framework/StopFlag.h"

class CPodcastItemDownload;

class CPodcastItem : public IFeedPodcastItem {
public:
    // Download results (from the download thread) and the answer of a query while queued or downloading.
    enum : int {
        kStatusOk = 0,
        kStatusFileNotFound = 1,
        kStatusFailed = 2,
        kStatusDisconnected = 3,
        kStatusCanceled = 4,
        kStatusDownloading = 5,
    };
    static constexpr DWORD kBlockSize = 1024;
    // The longest wait for a download thread to end once it has been asked to stop.
    static constexpr DWORD kStopWaitMs = 30000;

    // `type` may be empty; the host index is worked out at once.
    CPodcastItem(const std::wstring& url, const std::wstring& type);
    ~CPodcastItem() override;
    CPodcastItem(const CPodcastItem&) = delete;
    CPodcastItem& operator=(const CPodcastItem&) = delete;

    // The movie's commands (user-interface thread). Each answers the target with `setPodcastCache` or
    // `setPodcastStatus`, now or when the download ends.
    // Queues a download unless one is queued or running; an empty target is a download nobody waits for and
    // replaces an existing file.
    void StartDownload(const std::wstring& target) override;
    void CancelDownload(const std::wstring& target);
    void ReportCacheStatus(const std::wstring& target);
    // Asks message 208 (Yes / No); on Yes the file is deleted; then answers as ReportCacheStatus.
    void ConfirmDeleteAndReport(const std::wstring& target);
    // mark 1 marks the item played; any other value only reads the state.
    void ReportPlayedStatus(const std::wstring& target, int mark);

    // Cancels and waits for the download thread, drops the queue entry; reports nothing. False only when
    // the thread did not end within kStopWaitMs (it still uses the item then).
    bool StopDownload();
    // StopDownload in two halves, so that a list stopping many items waits once for all of them. The first
    // cancels and drops the queue entry, and gives the thread to wait for (null when none runs) ...
    HANDLE BeginStopDownload();
    // ... the second forgets the thread after the wait: false when it is still running.
    bool EndStopDownload();
    // On the user-interface thread when a download has ended: answers every waiting target.
    void ReportStatus(int status);
    // 0 with the path, 1 when there is no file, 5 while queued or downloading. Adopts a pending replacement.
    int GetLocalPath(std::wstring& path) override;
    // Deletes the local and the pending file; a file in use goes to the delete-at-exit list.
    void DeleteLocalFile();
    // 1: StartDownload with an empty target; any other value: DeleteLocalFile.
    void SetDownload(int on) override;
    // The `setPodcastCache` document for a status code (codes above 5 read as "Failed").
    void BuildStatusXml(int code, std::wstring& xml);
    void UpdateHostIndex();

    // The queue's worker, with no lock held, when the entry has become active (the entry's start keeps the
    // item from leaving meanwhile).
    void StartDownloadThread();
    // A status code 0 to 4. `cancel` is the item's cancel flag; `force` downloads even when the file exists.
    // A server that stops answering for the stall limit fails the download.
    int Download(const StopFlag* cancel, int force);

    // The `podcastItem` element of pil.xml; `podcastFolder` is GetPodcastFolder's, found once for the whole
    // list. Always true.
    bool LoadFromElement(IXMLDOMElement* element, const std::wstring& podcastFolder);
    bool SaveToElement(IXMLDOMElement* parent);
    // A new item from the `url` and `type` attributes of a feed cache's `podcast` element; null without `type`.
    static std::unique_ptr<CPodcastItem> CreateFromElement(IXMLDOMElement* podcast);

    // Where the replies go; set by the list that owns the item (null: nobody is answered yet).
    void SetHost(IModuleHost* host) { m_host = host; }

    const std::wstring& Url() const { return m_url; }
    const std::wstring& Type() const { return m_type; }
    int HostIndex() const { return m_hostIndex; }
    // The fields as they stand, without adopting anything.
    std::wstring LocalPath();
    std::wstring PendingPath();
    int Played();
    bool HasDownloadEntry() const { return static_cast<bool>(m_entry); }

private:
    // Body of the download thread: downloads, then posts the result to the list window.
    void RunDownload(const StopFlag& stop);
    bool ThreadRunning() const { return m_worker.Running(); }
    // localPath = pendingPath, pendingPath emptied, played 0; under fileLock.
    void AdoptPendingFile();
    // Takes the entry out of the queue and forgets it; under m_targetsLock.
    void DropEntry();
    void SendToMovie(const std::wstring& target, const wchar_t* label, const std::wstring& xml);
    // True when the host has a window to answer through.
    bool CanAnswer() const { return m_host != nullptr && m_host->Window() != nullptr; }

    std::atomic<int> m_force{0};
    // The download thread; its stop flag is the download's cancel.
    fw::CWorker m_worker;
    std::wstring m_url;
    std::wstring m_type;
    std::wstring m_localPath;
    std::wstring m_pendingPath;
    LONG m_played = 0;
    std::vector<std::wstring> m_targets;
    std::atomic<LONG> m_totalLength{0};
    std::atomic<LONG> m_currentLength{0};
    std::recursive_mutex m_targetsLock;
    std::recursive_mutex m_fileLock;
    int m_hostIndex = -1;
    IModuleHost* m_host = nullptr;
    // Shared with the download queue; left (DropEntry) before it is forgotten.
    std::shared_ptr<CPodcastItemDownload> m_entry;
    // Expires with the item: what a message loop inside an operation checks before touching it again.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

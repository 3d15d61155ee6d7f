#pragma once
// The news-feed module of the main window: the movie's feed and podcast commands. Feeds are queued one
// request each and fetched one at a time by a single worker thread; each finished request comes back to
// the module's hidden message-only window (appmsg::kFeedRequestDone), where the cache, the channel list and the movie
// are updated on the user-interface thread. The module owns the podcast list.
#include <msxml2.h>
#include <windows.h>

#include <memory>
#include <string>

#include "base/ModuleHost.h"
#include "base/PrivateMessages.h"
#include "framework/Wnd.h"
#include "framework/Worker.h"
#include "modules/feeds/PodcastItemList.h"

class CRSSModule : public fw::CWnd {
public:
    static constexpr UINT kRequestDone = appmsg::kFeedRequestDone;
    // How long StopWorker waits for the worker; one that takes longer is left to finish on its own.
    static constexpr DWORD kStopWaitMs = 32000;

    explicit CRSSModule(IModuleHost& host);
    ~CRSSModule() override;
    CRSSModule(const CRSSModule&) = delete;
    CRSSModule& operator=(const CRSSModule&) = delete;

    // "getRSS": `args` is the command element, `window` the main window (unused). Always true.
    bool GetRSS(const std::wstring& target, IXMLDOMNode* args, HWND window);
    // "getPodcastCache" and "getsetPodcastStatus".
    void GetPodcastCache(const std::wstring& target, IXMLDOMNode* args);
    void GetSetPodcastStatus(const std::wstring& target, IXMLDOMNode* args);
    // Stops and reaps the worker thread (bounded wait).
    void StopWorker();
    // Deletes every queued and finished request; they are never answered.
    void ClearRequests();
    // The channel-list clean-up of the per-user folder "RSS\Cache", with the podcast list.
    void CleanupCache();

    CPodcastItemList& Podcasts() { return m_podcasts; }
    bool HasWorker() const { return m_worker.Started(); }
    size_t PendingCount() const;
    size_t FinishedCount() const;

private:
    struct CQueue;
    struct CWorkerState;

    // kRequestDone: finishes one request, or reaps the worker after its last message.
    LRESULT OnRequestDone();
    // WM_DESTROY: the module's shutdown.
    void OnDestroy();
    void StartWorker();
    static void RunRequests(CWorkerState& worker, const StopFlag& stop);
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // Shared with the worker threads, so that a worker that outlives StopWorker's wait finds what it uses.
    std::shared_ptr<CQueue> m_queue;
    std::shared_ptr<CWorkerState> m_workerState;
    fw::CWorker m_worker;
    IModuleHost& m_host;
    CPodcastItemList m_podcasts;
};

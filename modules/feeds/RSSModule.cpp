/*
 * Fetches feeds on a worker thread and answers podcast commands from the shared podcast list.
 * GetRSS puts requests into the pending list; RunRequests takes them one at a time, processes
 * them, moves them to the finished list and posts kRequestDone, upon which OnRequestDone finishes
 * one request per message on the window's thread. Both lists and the window handle sit in CQueue
 * under its lock, and the worker shares ownership of it, so a worker that will not stop can
 * outlive the module. OnDestroy stops the downloads, saves the podcast list and only then empties
 * it.
 */
#include "modules/feeds/RSSModule.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "base/CommonMessage.h"
#include "base/DataFolders.h"
#include "base/FileName.h"
#include "base/FileUtil.h"
#include "base/SystemUtil.h"
#include "base/TextEscape.h"
#include "base/XmlDoc.h"
#include "framework/Worker.h"
#include "framework/Trace.h"
#include "modules/feeds/ChannelList.h"
#include "modules/feeds/GetRSSRequest.h"
#include "modules/feeds/PodcastDownloadQueue.h"
#include "base/TextCompare.h"

namespace {

constexpr const wchar_t kCacheFolder[] = L"RSS\\Cache";
// The background brush value the module windows' class is registered with.
constexpr INT_PTR kModuleBrush = 16;

// The URL is escaped, but the status goes in as it stands, so callers pass plain words such as OK
// or Failed.
std::wstring PodcastReply(const std::wstring& url, const wchar_t* status)
{
    return L"<arg><podcast url=\"" + EscapeXmlText(url) + L"\" status=\"" + status + L"\"/></arg>";
}

void DeleteLeftoverTempFiles(const std::wstring& folder)
{
    WIN32_FIND_DATAW data = {};
    fw::UniqueFind find(::FindFirstFileW((folder + L"/*.tmp").c_str(), &data));
    if (!find) {
        return;
    }
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            ::DeleteFileW((folder + L"\\" + data.cFileName).c_str());
        }
    } while (::FindNextFileW(find.get(), &data));
}

} // namespace

// The request lists and the window the worker reports to. The window is cleared when the module goes.
struct CRSSModule::CQueue {
    // Guards both lists, the window handle and CWorkerState::abandoned.
    std::mutex lock;
    std::deque<std::unique_ptr<CGetRSSRequest>> pending;
    // Processed requests waiting for OnRequestDone; one kRequestDone is posted for each.
    std::deque<std::unique_ptr<CGetRSSRequest>> finished;
    // While this is null the worker drops what it finishes instead of listing it.
    HWND window = nullptr;
};

// One worker thread's own state, beside its own stop flag, so that a worker left running by StopWorker never
// resumes when the next one starts.
struct CRSSModule::CWorkerState {
    // Shared, so that the queue and its lock stay alive for a worker that outlives the module.
    std::shared_ptr<CQueue> queue;
    // Set before the worker's final message.
    std::atomic<bool> done{false};
    // Under the queue lock: StopWorker gave up waiting; whatever the worker still finishes is dropped.
    bool abandoned = false;
};

CRSSModule::CRSSModule(IModuleHost& host) : m_queue(std::make_shared<CQueue>()), m_host(host), m_podcasts(&host)
{
    const std::wstring windowClass = RegisterModuleWndClass(reinterpret_cast<HBRUSH>(kModuleBrush));
    if (!windowClass.empty()) {
        // Windows delivers messages on the thread that made the window, so the module has to be
        // constructed on a thread that pumps messages.
        CreateMessageWindow(windowClass.c_str(), WS_EX_APPWINDOW);
    }
    {
        std::lock_guard<std::mutex> guard(m_queue->lock);
        m_queue->window = m_hWnd;
    }

    const std::wstring list = GetPodcastListPath();
    // A first start has none yet, which is no failure.
    if (!list.empty() && !m_podcasts.Load(list) && FileExists(list)) {
        fw::Trace(L"feeds", L"the podcast list " + list + L" was not loaded");
    }
    const std::wstring folder = GetPodcastFolder(&m_host);
    if (folder.empty()) {
        return;
    }
    // CreateDirectoryW makes one level at a time, so the parent is made first: for a folder ending
    // in \App\RSS, the part up to \App.
    size_t slash = folder.find_last_of(L"\\/");
    if (slash != std::wstring::npos) {
        ::CreateDirectoryW(folder.substr(0, slash).c_str(), nullptr);
    }
    ::CreateDirectoryW(folder.c_str(), nullptr);
    // CleanupPodcastFolder takes the extensions it looks for from CFileName, so this load comes
    // before it.
    CFileName::Instance().Load(folder);
    CleanupPodcastFolder(folder);
    // Left over from requests that never finished.
    const std::wstring cache = GetModuleDataFolder(true, kCacheFolder);
    if (!cache.empty()) {
        DeleteLeftoverTempFiles(cache);
    }
}

CRSSModule::~CRSSModule()
{
    // Destroyed while the module is whole: its WM_DESTROY handling runs.
    DestroyWindow();
    // Needed when no window could be made, since OnDestroy then has not run. After OnDestroy these
    // steps find no worker and no requests.
    StopWorker();
    ClearRequests();
    std::lock_guard<std::mutex> guard(m_queue->lock);
    m_queue->window = nullptr;
}

BOOL CRSSModule::OnMessage(UINT msg, WPARAM, LPARAM, LRESULT* result)
{
    switch (msg) {
    case kRequestDone:
        *result = OnRequestDone();
        return TRUE;
    case WM_DESTROY:
        OnDestroy();
        return FALSE;
    default:
        return FALSE;
    }
}

bool CRSSModule::GetRSS(const std::wstring& target, IXMLDOMNode* args, HWND)
{
    std::wstring text;
    // Without the element the earlier limit stays; text that is not a number arrives as 0.
    if (SelectXmlText(args, L"./maxitem/text()", text)) {
        SetFeedItemLimit(_wtoi(text.c_str()));
    }
    // The channels are read from the command first: no COM call under the queue lock, which the worker
    // takes between its fetches.
    struct Channel {
        std::wstring link;
        std::unique_ptr<CGetRSSRequest> request; // used unless the feed is waiting already
    };
    std::vector<Channel> asked;
    fw::ComPtr<IXMLDOMNodeList> channels;
    long count = 0;
    if (args && SelectXmlNodes(args, L"./channel", channels) == S_OK && SUCCEEDED(channels->get_length(&count))) {
        for (long i = 0; i < count; ++i) {
            fw::ComPtr<IXMLDOMNode> node;
            if (channels->get_item(i, node.Put()) != S_OK || !node) {
                continue;
            }
            Channel channel;
            std::wstring cache;
            std::wstring autoDownload;
            (void)SelectXmlText(node.Get(), L"./link/text()", channel.link);
            (void)SelectXmlText(node.Get(), L"./cache/text()", cache);
            // Only the exact lower-case word counts: "True" or "1" leaves automatic false.
            const bool automatic = SelectXmlText(node.Get(), L"@autoDownload", autoDownload) && autoDownload == L"true";
            channel.request = std::make_unique<CGetRSSRequest>(channel.link, cache, automatic);
            asked.push_back(std::move(channel));
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_queue->lock);
        for (Channel& channel : asked) {
            // A feed still waiting for the worker is fetched once for every target that asks.
            CGetRSSRequest* request = nullptr;
            // Only the pending list is searched. A request the worker has already taken is not in
            // it, so asking for that feed again queues a second fetch. A command naming one feed
            // twice, differing only in case, queues one request and adds the target twice. The
            // waiting request keeps its own cache and autoDownload values; the new one is
            // discarded.
            for (const auto& waiting : m_queue->pending) {
                if (EqualsNoCase(waiting->Link(), channel.link)) {
                    request = waiting.get();
                    break;
                }
            }
            if (!request) {
                m_queue->pending.push_back(std::move(channel.request));
                request = m_queue->pending.back().get();
            }
            request->AddTarget(target);
        }
    }
    StartWorker();
    return true;
}

void CRSSModule::StartWorker()
{
    // The worker may have found the pending list empty just before GetRSS added to it, and still
    // counts as started here. Its final message makes OnRequestDone start the next one, so the new
    // request is not stranded.
    if (m_worker.Started()) {
        return;
    }
    auto state = std::make_shared<CWorkerState>();
    state->queue = m_queue;
    // The lambda holds the shared state and no pointer to the module, which is what lets a worker
    // run on after StopWorker has given up on it.
    if (!m_worker.Start(L"feed worker", [state](const StopFlag& stop) { RunRequests(*state, stop); })) {
        // The requests stay pending; the next GetRSS tries to start a worker again.
        fw::Trace(L"feeds", L"the feed worker was not started: error " + std::to_wstring(::GetLastError()));
        return;
    }
    m_workerState = std::move(state);
}

// The worker's thread function. It ends when the pending list is empty, when stop is set or on an
// exception, and each of these ways leads to the final message. With three requests and nothing
// stopped, four messages are posted: one for each result and the final one.
void CRSSModule::RunRequests(CWorkerState& worker, const StopFlag& stop)
{
    CQueue& queue = *worker.queue;
    try {
        fw::ScopedCoInit com;
        while (!stop) {
            std::unique_ptr<CGetRSSRequest> request;
            {
                std::lock_guard<std::mutex> guard(queue.lock);
                if (queue.pending.empty()) {
                    break;
                }
                request = std::move(queue.pending.front());
                queue.pending.pop_front();
            }
            // No lock is held during the fetch, so GetRSS can queue more meanwhile. The stop flag
            // goes along because the loop itself looks at it only between requests.
            request->Process(&stop);
            std::lock_guard<std::mutex> guard(queue.lock);
            // The check, the push and the post share one hold of the lock, so neither StopWorker's
            // abandoning nor the clearing of the window can fall between them. A dropped request
            // is freed after the lock is released, because guard is declared later than request
            // and destroyed first.
            if (!worker.abandoned && queue.window) {
                queue.finished.push_back(std::move(request));
                ::PostMessageW(queue.window, kRequestDone, 0, 0);
            }
        }
    } catch (...) {
        // Out of memory: the request in hand is lost, the worker ends as usual.
    }
    // Outside the try block, so that an exception does not skip it. Were the message posted first,
    // OnRequestDone could still read false, return early and leave the ended worker unreaped.
    worker.done = true;
    std::lock_guard<std::mutex> guard(queue.lock);
    if (!worker.abandoned && queue.window) {
        ::PostMessageW(queue.window, kRequestDone, 0, 0);
    }
}

LRESULT CRSSModule::OnRequestDone()
{
    std::unique_ptr<CGetRSSRequest> request;
    {
        std::lock_guard<std::mutex> guard(m_queue->lock);
        if (!m_queue->finished.empty()) {
            request = std::move(m_queue->finished.front());
            m_queue->finished.pop_front();
        }
    }
    // Finish runs with the lock released, so the worker can go on taking and delivering requests.
    if (request) {
        (void)request->Finish(m_podcasts, &m_host);
        return 0;
    }
    // The final message of a worker that has been reaped or abandoned already changes nothing.
    if (m_workerState && !m_workerState->done) {
        return 0;
    }
    // The worker has set done and posted its last message, so this waits only for the thread's
    // final steps.
    StopWorker();
    // Picks up requests that came in after the worker last looked at the list, when StartWorker
    // still took it for running.
    if (PendingCount() != 0) {
        StartWorker();
    }
    return 0;
}

void CRSSModule::StopWorker()
{
    if (!m_worker.Started()) {
        return;
    }
    // Started implies that m_workerState is set, as StartWorker stores it right after a successful
    // start; the branch below relies on that.
    if (!m_worker.Stop(kStopWaitMs)) {
        {
            std::lock_guard<std::mutex> guard(m_queue->lock);
            // Set under the lock the worker holds when it delivers: a result is either in the
            // finished list already or will be dropped.
            m_workerState->abandoned = true;
        }
        m_worker.Abandon();
    }
    // Gives up the module's share only; an abandoned worker keeps its own state, with its flag
    // still set, while the next worker gets a new one.
    m_workerState.reset();
}

// Does not reach a request the worker is processing, so callers stop the worker first; otherwise
// its result could be listed afterwards.
void CRSSModule::ClearRequests()
{
    std::lock_guard<std::mutex> guard(m_queue->lock);
    m_queue->pending.clear();
    m_queue->finished.clear();
}

// A momentary count: the worker may take a request right after, and the one it is processing
// appears in neither this count nor FinishedCount.
size_t CRSSModule::PendingCount() const
{
    std::lock_guard<std::mutex> guard(m_queue->lock);
    return m_queue->pending.size();
}

size_t CRSSModule::FinishedCount() const
{
    std::lock_guard<std::mutex> guard(m_queue->lock);
    return m_queue->finished.size();
}

void CRSSModule::CleanupCache()
{
    const std::wstring folder = GetModuleDataFolder(true, kCacheFolder);
    if (!folder.empty()) {
        CleanupChannels(folder, m_podcasts);
    }
}

void CRSSModule::GetPodcastCache(const std::wstring& target, IXMLDOMNode* args)
{
    fw::ComPtr<IXMLDOMNode> podcast;
    if (!args || SelectXmlNode(args, L"podcast", podcast) != S_OK || !podcast) {
        return;
    }
    std::wstring url;
    std::wstring download;
    (void)SelectXmlText(podcast.Get(), L"@url", url);
    // Start covers a missing download attribute and every value not compared below, so "true"
    // starts a download, and so does "False", as case matters.
    enum class Mode { Start, Report, Cancel, Delete } mode = Mode::Start;
    if (SelectXmlText(podcast.Get(), L"@download", download)) {
        if (download == L"false") {
            mode = Mode::Report;
        } else if (download == L"cancel") {
            mode = Mode::Cancel;
        } else if (download == L"invalid") {
            mode = Mode::Delete;
        }
    }
    if (CPodcastItem* item = m_podcasts.FindByUrl(url)) {
        switch (mode) {
        case Mode::Report:
            item->ReportCacheStatus(target);
            break;
        case Mode::Start:
            item->StartDownload(target);
            break;
        case Mode::Cancel:
            item->CancelDownload(target);
            break;
        case Mode::Delete:
            item->ConfirmDeleteAndReport(target);
            break;
        }
        return;
    }
    // No item has this URL, so nothing is started, stopped or deleted and the reply depends on the
    // mode alone. Deleting what is not listed counts as OK.
    const wchar_t* status = L"OK";
    switch (mode) {
    case Mode::Report:
        status = L"FileNotFound";
        break;
    case Mode::Start:
        status = L"Failed";
        break;
    case Mode::Cancel:
        status = L"Canceled";
        break;
    case Mode::Delete:
        status = L"OK";
        break;
    }
    if (m_host.Window() == nullptr) {
        return;
    }
    m_host.CallFlash(target, L"setPodcastCache", PodcastReply(url, status));
    // Only a refused start is also posted to the host as a status; for the other modes the reply
    // is all.
    if (mode == Mode::Start) {
        (void)m_host.PostCommonMessage(WP_PODCAST_STATUS, CPodcastItem::kStatusFailed);
    }
}

void CRSSModule::GetSetPodcastStatus(const std::wstring& target, IXMLDOMNode* args)
{
    fw::ComPtr<IXMLDOMNode> podcast;
    if (!args || SelectXmlNode(args, L"podcast", podcast) != S_OK || !podcast) {
        return;
    }
    std::wstring url;
    std::wstring played;
    (void)SelectXmlText(podcast.Get(), L"@url", url);
    // Only the attribute's presence counts.
    const bool mark = SelectXmlText(podcast.Get(), L"@played", played);
    if (CPodcastItem* item = m_podcasts.FindByUrl(url)) {
        item->ReportPlayedStatus(target, mark ? 1 : 0);
        return;
    }
    // Nothing is stored for an unknown URL: the reply only mirrors the request, Played when the
    // attribute was there and NotYet otherwise.
    if (m_host.Window() != nullptr) {
        m_host.CallFlash(target, L"setPodcastStatus", PodcastReply(url, mark ? L"Played" : L"NotYet"));
    }
}

void CRSSModule::OnDestroy()
{
    // The feed worker winds down while the podcast downloads stop: the waits below overlap, not add up.
    m_worker.RequestStop();
    // Comes before Save, which stops the downloads: an entry leaving a running queue may start the
    // next one.
    CPodcastDownloadQueue::Instance().Stop();
    const std::wstring list = GetPodcastListPath();
    if (!list.empty()) {
        // Has to come before RemoveAll, because Save deletes the file when the list is empty.
        if (!m_podcasts.Save(list)) {
            fw::Trace(L"feeds", L"the podcast list " + list + L" was not saved");
        }
    }
    StopWorker();
    // The worker is stopped or abandoned by now, so nothing is added to the lists after this.
    // Results still waiting for their message are discarded unfinished.
    ClearRequests();
    m_podcasts.RemoveAll();
    m_podcasts.DestroyWindow();
    std::lock_guard<std::mutex> guard(m_queue->lock);
    m_queue->window = nullptr;
}

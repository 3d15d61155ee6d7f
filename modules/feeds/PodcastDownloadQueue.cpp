#include "PodcastDownloadQueue.h"

#include "modules/feeds/PodcastItem.h"
#include "modules/feeds/PodcastItemDownload.h"

#include <algorithm>
#include <vector>

namespace {
std::mutex g_startHookLock;
std::function<void()> g_startHook;
} // namespace

CPodcastDownloadQueue& CPodcastDownloadQueue::Instance()
{
    static CPodcastDownloadQueue queue;
    return queue;
}

CPodcastDownloadQueue::CPodcastDownloadQueue()
{
    Start();
}

CPodcastDownloadQueue::~CPodcastDownloadQueue()
{
    Stop();
}

void CPodcastDownloadQueue::Start()
{
    m_wake.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_wake) {
        return;
    }
    m_running = true;
    // The queue outlives its worker: it is the process's, and Stop waits for the worker (or lets it go at exit).
    if (!m_worker.Start(L"podcast queue", [this](const StopFlag& stop) { Run(stop); })) {
        m_running = false;
    }
}

void CPodcastDownloadQueue::Run(const StopFlag& stop)
{
    // A worker that cannot go on (something thrown ends the job) leaves the entries waiting; Stop still ends it.
    while (!stop) {
        ::WaitForSingleObject(m_wake.get(), INFINITE);
        if (stop) {
            break;
        }
        Dispatch();
    }
}

void CPodcastDownloadQueue::Add(const std::shared_ptr<CPodcastItemDownload>& entry)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_running) {
        return;
    }
    m_waiting.push_back(entry);
    if (m_active.size() < kTotalLimit) {
        ::SetEvent(m_wake.get());
    }
}

bool CPodcastDownloadQueue::RemoveWaiting(CPodcastItemDownload* entry)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it =
        std::find_if(m_waiting.begin(), m_waiting.end(),
                     [entry](const std::shared_ptr<CPodcastItemDownload>& listed) { return listed.get() == entry; });
    if (it == m_waiting.end()) {
        return false;
    }
    m_waiting.erase(it);
    return true;
}

void CPodcastDownloadQueue::RemoveActive(CPodcastItemDownload* entry)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_running) {
        return;
    }
    m_active.remove_if([entry](const std::shared_ptr<CPodcastItemDownload>& listed) { return listed.get() == entry; });
    ::SetEvent(m_wake.get());
}

void CPodcastDownloadQueue::Dispatch()
{
    // The threads are started after the lock is released: an item that leaves meanwhile waits in its entry's
    // Leave until its start is over, and one that has left is not started.
    std::vector<std::shared_ptr<CPodcastItemDownload>> starting;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!m_running) {
            return;
        }
        for (auto it = m_waiting.begin(); it != m_waiting.end() && m_active.size() < kTotalLimit;) {
            std::shared_ptr<CPodcastItemDownload> entry = *it;
            // A listed entry's item is alive: it leaves the lists, under this lock, before it goes.
            const int host = entry->Item()->HostIndex();
            size_t sameHost = 0;
            // An item without a host of its own (-1) shares with nobody.
            if (host != -1) {
                sameHost = static_cast<size_t>(std::count_if(
                    m_active.begin(), m_active.end(), [host](const std::shared_ptr<CPodcastItemDownload>& active) {
                        return active->Item()->HostIndex() == host;
                    }));
            }
            if (sameHost >= kHostLimit) {
                ++it;
                continue;
            }
            it = m_waiting.erase(it);
            m_active.push_back(entry);
            if (entry->BeginStart()) {
                starting.push_back(std::move(entry));
            }
        }
        ::ResetEvent(m_wake.get());
    }
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> guard(g_startHookLock);
        hook = g_startHook;
    }
    for (const std::shared_ptr<CPodcastItemDownload>& entry : starting) {
        if (hook) {
            hook();
        }
        entry->Item()->StartDownloadThread();
        entry->EndStart();
    }
}

void CPodcastDownloadQueue::Stop()
{
    if (!m_worker.Started()) {
        return;
    }
    m_worker.RequestStop();
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_running = false;
        ::SetEvent(m_wake.get());
    }
    m_worker.StopOrAbandon(kStopWaitMs);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The entries themselves belong to their items.
    m_active.clear();
    m_waiting.clear();
}

bool CPodcastDownloadQueue::IsRunning()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_running;
}

size_t CPodcastDownloadQueue::ActiveCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_active.size();
}

size_t CPodcastDownloadQueue::WaitingCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_waiting.size();
}

namespace testhooks {
void RestartPodcastDownloadQueue()
{
    CPodcastDownloadQueue& queue = CPodcastDownloadQueue::Instance();
    if (!queue.m_worker.Started()) {
        queue.Start();
    }
}

void SetPodcastStartHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> guard(g_startHookLock);
    g_startHook = std::move(hook);
}
} // namespace testhooks

#include "PodcastDownloadQueue.h"

#include "modules/feeds/PodcastItem.h"
#include "modules/feeds/PodcastItemDownload.h"
#include "framework/Thread.h"

#include <algorithm>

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
    fw::UniqueHandle worker = fw::StartThread(L"podcast queue", ThreadProc, this, fw::ThreadStart::Suspended);
    if (!worker) {
        return;
    }
    m_running = true;
    m_worker = std::move(worker);
    ::ResumeThread(m_worker.get());
}

DWORD WINAPI CPodcastDownloadQueue::ThreadProc(void* param)
{
    auto* queue = static_cast<CPodcastDownloadQueue*>(param);
    if (!queue || !queue->m_wake || !queue->m_running) {
        return 0;
    }
    try {
        while (queue->m_running) {
            ::WaitForSingleObject(queue->m_wake.get(), INFINITE);
            queue->Dispatch();
        }
    } catch (...) {
        // A worker that cannot go on leaves the entries waiting; Stop still ends it.
    }
    return 0;
}

void CPodcastDownloadQueue::Add(CPodcastItemDownload* entry)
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
    auto it = std::find(m_waiting.begin(), m_waiting.end(), entry);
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
    m_active.remove(entry);
    ::SetEvent(m_wake.get());
}

void CPodcastDownloadQueue::Dispatch()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_running) {
        return;
    }
    for (auto it = m_waiting.begin(); it != m_waiting.end() && m_active.size() < kTotalLimit;) {
        CPodcastItemDownload* entry = *it;
        const int host = entry->Item()->HostIndex();
        size_t sameHost = 0;
        // An item without a host of its own (-1) shares with nobody.
        if (host != -1) {
            sameHost = static_cast<size_t>(
                std::count_if(m_active.begin(), m_active.end(),
                              [host](CPodcastItemDownload* active) { return active->Item()->HostIndex() == host; }));
        }
        if (sameHost >= kHostLimit) {
            ++it;
            continue;
        }
        it = m_waiting.erase(it);
        m_active.push_back(entry);
        entry->Item()->StartDownloadThread();
    }
    ::ResetEvent(m_wake.get());
}

void CPodcastDownloadQueue::Stop()
{
    if (!m_worker) {
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_running = false;
        ::SetEvent(m_wake.get());
    }
    DWORD code = 0;
    if (::GetExitCodeThread(m_worker.get(), &code) && code == STILL_ACTIVE) {
        ::WaitForSingleObject(m_worker.get(), kStopWaitMs);
    }
    m_worker.reset();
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
    if (!queue.m_worker) {
        queue.Start();
    }
}
} // namespace testhooks

/*
 * Moves one queue entry through its states, listed, starting, started and left, under m_lock.
 * BeginStart and EndStart bracket the start of the item's thread; Leave waits on m_changed while a
 * start is between them, then takes the entry out of the queue.
 */
#include "PodcastItemDownload.h"

#include <chrono>

#include "framework/Trace.h"
#include "modules/feeds/PodcastDownloadQueue.h"

std::shared_ptr<CPodcastItemDownload> CPodcastItemDownload::Enqueue(CPodcastItem* item)
{
    auto entry = std::make_shared<CPodcastItemDownload>(item);
    CPodcastDownloadQueue::Instance().Add(entry);
    return entry;
}

bool CPodcastItemDownload::BeginStart()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_state != State::kListed) {
        return false;
    }
    m_state = State::kStarting;
    return true;
}

void CPodcastItemDownload::EndStart()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A Leave whose wait ran out has set kLeft already; a late EndStart must not turn it back
        // to kStarted.
        if (m_state == State::kStarting) {
            m_state = State::kStarted;
        }
    }
    m_changed.notify_all();
}

bool CPodcastItemDownload::Leave()
{
    bool left = true;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        if (!m_changed.wait_for(guard, std::chrono::milliseconds(kStartWaitMs),
                                [this] { return m_state != State::kStarting; })) {
            fw::Trace(L"podcast", L"a download's start did not end within its bound; the item leaves the queue");
            left = false;
        }
        m_state = State::kLeft;
    }
    // m_lock is released by now, so it is not held while the queue does its work.
    CPodcastDownloadQueue& queue = CPodcastDownloadQueue::Instance();
    if (!queue.RemoveWaiting(this)) {
        queue.RemoveActive(this);
    }
    return left;
}

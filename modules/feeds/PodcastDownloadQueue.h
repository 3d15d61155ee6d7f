#pragma once
// The process's one scheduler of podcast downloads: entries wait in order of arrival and become active as
// long as fewer than five are active and their host has fewer than two. Its worker thread only moves
// entries, and then, with no lock held, starts the items' download threads.
#include <windows.h>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "framework/Handles.h"
#include "framework/Worker.h"

class CPodcastItemDownload;

namespace testhooks {
// Starts the queue's worker again after Stop, so that later tests of the process have a queue.
void RestartPodcastDownloadQueue();
// Called on the queue's worker just before it starts an item's download thread (empty: none).
void SetPodcastStartHook(std::function<void()> hook);
} // namespace testhooks

class CPodcastDownloadQueue {
public:
    static constexpr size_t kHostLimit = 2;
    static constexpr size_t kTotalLimit = 5;
    static constexpr DWORD kStopWaitMs = 30000;

    // Made on first use, destroyed at program exit.
    static CPodcastDownloadQueue& Instance();

    // Nothing while the queue is not running (the entry then stays with its item, never listed).
    void Add(const std::shared_ptr<CPodcastItemDownload>& entry);
    // True when the entry was waiting.
    bool RemoveWaiting(CPodcastItemDownload* entry);
    void RemoveActive(CPodcastItemDownload* entry);
    // The worker's step: moves waiting entries that fit to the active list, then starts their threads.
    void Dispatch();
    // Ends the worker (bounded wait) and forgets every entry; from then on nothing is listed.
    void Stop();

    bool IsRunning();
    size_t ActiveCount();
    size_t WaitingCount();

private:
    CPodcastDownloadQueue();
    ~CPodcastDownloadQueue();
    CPodcastDownloadQueue(const CPodcastDownloadQueue&) = delete;
    CPodcastDownloadQueue& operator=(const CPodcastDownloadQueue&) = delete;

    // Starts the worker; the queue stays not running when it cannot be made.
    void Start();
    void Run(const StopFlag& stop);

    fw::UniqueHandle m_wake; // manual reset
    // The queue takes entries (under m_lock); the worker ends by its own flag.
    std::atomic<bool> m_running{false};
    fw::CWorker m_worker;
    std::recursive_mutex m_lock;
    // Shared with the items: an entry outlives its listing while the worker starts its item.
    std::list<std::shared_ptr<CPodcastItemDownload>> m_active;
    std::list<std::shared_ptr<CPodcastItemDownload>> m_waiting;

    friend void testhooks::RestartPodcastDownloadQueue();
};

#pragma once
// A podcast item's place in the download queue, shared by the item and the queue. Made when the item starts a
// download, it is listed in the queue; Leave takes it out when the download ends or is cancelled (which may
// start the next). The queue starts the item's download thread with no lock held: the entry's state says
// whether the item may still be started, and Leave waits until a start already under way is over, so that no
// start reaches an item that has gone and no thread starts after the item has left.
#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>

class CPodcastItem;

class CPodcastItemDownload {
public:
    // The longest wait in Leave for a start under way (it makes one thread).
    static constexpr DWORD kStartWaitMs = 30000;

    // A new entry for the item, listed in the queue (unless the queue is not running).
    static std::shared_ptr<CPodcastItemDownload> Enqueue(CPodcastItem* item);
    explicit CPodcastItemDownload(CPodcastItem* item) : m_item(item) {}
    CPodcastItemDownload(const CPodcastItemDownload&) = delete;
    CPodcastItemDownload& operator=(const CPodcastItemDownload&) = delete;

    CPodcastItem* Item() const { return m_item; }
    // The queue, when the entry becomes active: true when the item is to be started (it has not left); the
    // start is then under way until EndStart.
    bool BeginStart();
    void EndStart();
    // The item, before it forgets the entry: no start comes after this; the entry leaves the queue. False when
    // a start under way did not end within kStartWaitMs.
    bool Leave();

private:
    enum class State { kListed, kStarting, kStarted, kLeft };

    CPodcastItem* m_item; // not owned: the item owns the entry with the queue, and leaves before it goes
    std::mutex m_lock;
    std::condition_variable m_changed;
    State m_state = State::kListed;
};

#pragma once
// The stall guard of the feed fetches and the podcast downloads. WinINet's own time-outs are retried for as
// long as the stop flag stays down, so a server that takes the connection and never answers would hold the
// one feed worker (and every feed behind it), or one of the podcast download slots, for ever. A fetch that
// has had no answer and no byte for the stall limit gives up.
#include <windows.h>

#include <atomic>

#include "framework/StopFlag.h"

// Raises a flag of its own when the outer stop flag is raised, when a fetch in progress has had neither
// an answer nor a byte for the stall limit, or, with a deadline, when that long has passed since the first
// fetch began (a server that sends a little now and then is no stall). A timer-queue timer looks every
// quarter second.
class CFetchGuard {
public:
    static constexpr DWORD kStallLimitMs = 60000;
    // The deadline of a feed's fetches (the feed and its site icon) together: generous for a large feed on a
    // slow line, short enough that one bad server does not hold the other channels for long.
    static constexpr DWORD kFeedDeadlineMs = 120000;

    // The limit is kStallLimitMs unless a test has set another; a deadline of 0 means none.
    explicit CFetchGuard(const StopFlag* outer, DWORD deadlineMs = 0);
    // Waits for a tick in progress: none runs once this returns.
    ~CFetchGuard();
    CFetchGuard(const CFetchGuard&) = delete;
    CFetchGuard& operator=(const CFetchGuard&) = delete;

    // What the fetches wait on. Without a timer they wait on the outer flag alone.
    const StopFlag* Flag() const { return m_timer ? &m_own : m_outer; }
    // A fetch starts (true) or has ended (false); the stall is counted only in between.
    void Watch(bool fetching);
    // An answer or a byte arrived.
    void Progress() { m_last = ::GetTickCount(); }
    // The deadline raised the flag.
    bool DeadlinePassed() const { return m_deadlinePassed; }
    DWORD Deadline() const { return m_deadline; }

private:
    static void CALLBACK Tick(void* param, BOOLEAN);

    const StopFlag* m_outer;
    DWORD m_limit;
    StopFlag m_own{false};
    std::atomic<DWORD> m_last{0};
    std::atomic<bool> m_fetching{false};
    DWORD m_deadline;
    std::atomic<DWORD> m_start{0};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_deadlinePassed{false};
    HANDLE m_timer = nullptr;
};

namespace testhooks {
// Another stall limit for the feed fetches and the podcast downloads (0: CFetchGuard::kStallLimitMs).
void SetFeedStallLimit(DWORD milliseconds);
// Another deadline for a feed's fetches (0: CFetchGuard::kFeedDeadlineMs).
void SetFeedDeadline(DWORD milliseconds);
} // namespace testhooks

// The deadline of a feed's fetches in force.
DWORD FeedFetchDeadline();

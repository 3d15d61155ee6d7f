#pragma once
// The one guard of the program's downloads: the feeds, the podcast enclosures and the holiday calendar. WinINet's
// own time-outs are retried for as long as the stop flag stays down, so a server that takes the connection and
// never answers, or answers a little now and then, or sends without end, would hold its worker (and every feed
// behind it, a podcast download slot, or the calendar's one worker) for ever. A fetch that has had no answer and
// no byte for the stall limit, that passes its deadline, or whose body passes its cap gives up.
#include <windows.h>

#include <atomic>
#include <string>

#include "framework/StopFlag.h"

// Raises a flag of its own when the outer stop flag is raised, when a fetch in progress has had neither an
// answer nor a byte for the stall limit, with a deadline when that long has passed since the first fetch began
// (a server that sends a little now and then is no stall), and with a cap when the bytes counted pass it. A
// timer-queue timer looks every quarter second.
class CFetchGuard {
public:
    // Which bound raised the flag.
    enum class Bound : int { kNone, kStopped, kStalled, kDeadline, kTooLarge, kTooSlow };

    static constexpr DWORD kStallLimitMs = 60000;
    // A feed is small: its fetches stall sooner, and a body that comes slower than kFeedMinBytesPerSecond over
    // the stall limit is a stall too, so that one slow server holds the channels behind it for seconds, not
    // for the deadline.
    static constexpr DWORD kFeedStallLimitMs = 20000;
    static constexpr DWORD kFeedMinBytesPerSecond = 256;
    // A trickle is a stall that takes longer: once a feed's body has come for kFeedBodyGraceMs it must have
    // averaged kFeedMinAverageBytesPerSecond since its first byte, and the bytes it needs grow with the time it
    // takes, so a server sending a few hundred bytes a second gives the worker back within seconds.
    static constexpr DWORD kFeedBodyGraceMs = 8000;
    static constexpr DWORD kFeedMinAverageBytesPerSecond = 2048;
    // The deadline of a feed's fetches (the feed and its site icon) together: generous for a large feed on a
    // slow line, short enough that one bad server does not hold the other channels for long.
    static constexpr DWORD kFeedDeadlineMs = 120000;
    // The holiday calendar is a small file.
    static constexpr DWORD kHolidayDeadlineMs = 120000;
    // An enclosure may be large and the line slow; a server that dribbles gives its slot back within the hour.
    static constexpr DWORD kPodcastDeadlineMs = 3600000;

    static constexpr ULONGLONG kNoCap = ~0ULL;

    // A test may set another stall limit for every guard; a deadline of 0 means none. A test may set another cap
    // for every guard that has one. With a minimum rate, the bytes of a body count as progress only once that
    // many a second of the stall limit have come. With a minimum average, a body slower than that on average
    // after kFeedBodyGraceMs raises the flag.
    explicit CFetchGuard(const StopFlag* outer, DWORD deadlineMs = 0, ULONGLONG maxBytes = kNoCap,
                         DWORD stallLimitMs = kStallLimitMs, DWORD minBytesPerSecond = 0,
                         DWORD minAverageBytesPerSecond = 0);
    // Waits for a tick in progress: none runs once this returns.
    ~CFetchGuard();
    CFetchGuard(const CFetchGuard&) = delete;
    CFetchGuard& operator=(const CFetchGuard&) = delete;

    // What the fetches wait on. Without a timer they wait on the outer flag alone.
    const StopFlag* Flag() const { return m_timer ? &m_own : m_outer; }
    // A fetch starts (true) or has ended (false); the stall is counted only in between.
    void Watch(bool fetching);
    // An answer arrived.
    void Progress();
    // Bytes of a body arrived: progress, counted against the cap. False, with the flag raised, once the body
    // passes the cap.
    bool Received(DWORD bytes);
    // A cap known only once the answer has come (as an announced length).
    void SetCap(ULONGLONG maxBytes);
    // The deadline raised the flag.
    bool DeadlinePassed() const { return Reached() == Bound::kDeadline; }
    ULONGLONG Cap() const { return m_cap; }
    // The bound that raised the flag, kNone while none has.
    Bound Reached() const { return static_cast<Bound>(m_bound.load()); }
    // The bound reached, for the trace ("no answer and no byte for 60000 ms"); empty for none or a stop.
    std::wstring Describe() const;

private:
    static void CALLBACK Tick(void* param, BOOLEAN);
    void Raise(Bound bound);
    // The body in progress has come slower than the minimum average after its grace.
    bool TooSlow(DWORD now) const;

    const StopFlag* m_outer;
    DWORD m_limit;
    StopFlag m_own{false};
    std::atomic<DWORD> m_last{0};
    std::atomic<bool> m_fetching{false};
    DWORD m_deadline;
    ULONGLONG m_cap;
    ULONGLONG m_received = 0;
    // Bytes since the last progress, and how many make one.
    ULONGLONG m_pending = 0;
    ULONGLONG m_progressBytes = 1;
    // The body of the fetch in progress: when its first byte came (0: none yet) and how many (saturating).
    DWORD m_minAverage = 0;
    std::atomic<DWORD> m_bodyStart{0};
    std::atomic<DWORD> m_bodyBytes{0};
    std::atomic<DWORD> m_start{0};
    std::atomic<bool> m_started{false};
    std::atomic<int> m_bound{static_cast<int>(Bound::kNone)};
    HANDLE m_timer = nullptr;
};

namespace testhooks {
// Another stall limit for every fetch guard (0: CFetchGuard::kStallLimitMs).
void SetFetchStallLimit(DWORD milliseconds);
// Another deadline for a feed's fetches (0: CFetchGuard::kFeedDeadlineMs).
void SetFeedDeadline(DWORD milliseconds);
// Another cap for every guard that has one (0: each its own).
void SetFetchBodyCap(ULONGLONG bytes);
} // namespace testhooks

// The deadline of a feed's fetches in force.
DWORD FeedFetchDeadline();

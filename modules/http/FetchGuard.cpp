/*
 * Watches a fetch and records the first bound it passes. Tick, run by a timer, checks the outer
 * stop flag, stalling, the deadline and the average rate, while Received checks the size cap as
 * data arrive. Both report through Raise, and Describe turns the recorded bound into text. Watch
 * switches the stall and rate checks on or off and starts the deadline clock.
 */
#include "modules/http/FetchGuard.h"

#include <algorithm>

namespace {

constexpr DWORD kGuardTickMs = 250;

// Set through testhooks; 0 leaves the normal value in force.
std::atomic<DWORD> g_stallLimit{0};
std::atomic<DWORD> g_feedDeadline{0};
std::atomic<ULONGLONG> g_bodyCap{0};

ULONGLONG CapInForce(ULONGLONG cap)
{
    const ULONGLONG test = g_bodyCap.load();
    return test != 0 && cap != CFetchGuard::kNoCap ? test : cap;
}

} // namespace

CFetchGuard::CFetchGuard(const StopFlag* outer, DWORD deadlineMs, ULONGLONG maxBytes, DWORD stallLimitMs,
                         DWORD minBytesPerSecond, DWORD minAverageBytesPerSecond)
    : m_outer(outer), m_deadline(deadlineMs), m_cap(CapInForce(maxBytes)), m_minAverage(minAverageBytesPerSecond)
{
    const DWORD limit = g_stallLimit.load();
    m_limit = limit ? limit : stallLimitMs;
    // Bytes that count as progress: 30000 ms at 100 bytes a second need 3000. The minimum of 1
    // makes any byte count when no rate is asked for.
    m_progressBytes = std::max<ULONGLONG>(1, ULONGLONG(m_limit) * minBytesPerSecond / 1000);
    if (StopRaised(outer)) {
        Raise(Bound::kStopped);
    }
    m_last = ::GetTickCount();
    if (!::CreateTimerQueueTimer(&m_timer, nullptr, Tick, this, kGuardTickMs, kGuardTickMs, WT_EXECUTEDEFAULT)) {
        m_timer = nullptr;
    }
}

CFetchGuard::~CFetchGuard()
{
    // INVALID_HANDLE_VALUE makes the deletion wait for a running Tick, which still uses this
    // object; the guard must therefore not be destroyed from within Tick.
    if (m_timer) {
        ::DeleteTimerQueueTimer(nullptr, m_timer, INVALID_HANDLE_VALUE);
    }
}

void CFetchGuard::Raise(Bound bound)
{
    int none = static_cast<int>(Bound::kNone);
    // The exchange succeeds only for the first bound, and it comes before m_own is set so that the
    // reason is already there.
    m_bound.compare_exchange_strong(none, static_cast<int>(bound));
    m_own = true;
}

void CFetchGuard::Watch(bool fetching)
{
    m_pending = 0;
    m_bodyStart = 0;
    m_bodyBytes = 0;
    m_last = ::GetTickCount();
    // The deadline runs from the first fetching call; later calls do not restart it.
    if (fetching && !m_started) {
        m_start = m_last.load();
        m_started = true;
    }
    m_fetching = fetching;
}

void CFetchGuard::Progress()
{
    m_pending = 0;
    m_last = ::GetTickCount();
}

bool CFetchGuard::Received(DWORD bytes)
{
    m_received += bytes;
    m_pending += bytes;
    if (bytes != 0 && m_bodyStart == 0) {
        // 0 means "no body yet": a tick count of 0 is taken as 1.
        m_bodyStart = std::max<DWORD>(1, ::GetTickCount());
    }
    const DWORD body = m_bodyBytes.load();
    // Saturates instead of wrapping: at 0xFFFFFFF0, 0x20 more bytes add only 15.
    m_bodyBytes = body + std::min<DWORD>(bytes, ~DWORD(0) - body);
    // Smaller amounts add up without restarting the stall clock, so a mere trickle can still
    // stall.
    if (m_pending >= m_progressBytes) {
        Progress();
    }
    // A body of exactly m_cap bytes passes; one byte more raises the bound.
    if (m_cap != kNoCap && m_received > m_cap) {
        Raise(Bound::kTooLarge);
        return false;
    }
    return true;
}

void CFetchGuard::SetCap(ULONGLONG maxBytes)
{
    m_cap = CapInForce(maxBytes);
}

std::wstring CFetchGuard::Describe() const
{
    switch (Reached()) {
    case Bound::kStalled:
        return m_progressBytes > 1 ? L"fewer than " + std::to_wstring(m_progressBytes) + L" bytes in " +
                                         std::to_wstring(m_limit) + L" ms"
                                   : L"no answer and no byte for " + std::to_wstring(m_limit) + L" ms";
    case Bound::kDeadline:
        return L"the fetch passed its deadline of " + std::to_wstring(m_deadline) + L" ms";
    case Bound::kTooLarge:
        return L"the body has more than " + std::to_wstring(m_cap) + L" bytes";
    case Bound::kTooSlow:
        return L"the body averaged fewer than " + std::to_wstring(m_minAverage) + L" bytes a second after " +
               std::to_wstring(kFeedBodyGraceMs) + L" ms";
    default:
        return std::wstring();
    }
}

bool CFetchGuard::TooSlow(DWORD now) const
{
    const DWORD start = m_bodyStart.load();
    if (m_minAverage == 0 || start == 0 || now - start < kFeedBodyGraceMs) {
        return false;
    }
    // Compares without dividing, in 64 bits: at a minimum of 500 over 60000 ms, 29999 bytes are
    // too slow and 30000 are not.
    return ULONGLONG(m_bodyBytes.load()) * 1000 < ULONGLONG(m_minAverage) * (now - start);
}

void CALLBACK CFetchGuard::Tick(void* param, BOOLEAN)
{
    auto* self = static_cast<CFetchGuard*>(param);
    const DWORD now = ::GetTickCount();
    // The outer stop comes first, so a tick that also finds a time bound passed reports the stop.
    if (StopRaised(self->m_outer)) {
        self->Raise(Bound::kStopped);
    } else if (self->m_fetching && now - self->m_last >= self->m_limit) {
        self->Raise(Bound::kStalled);
    } else if (self->m_deadline != 0 && self->m_started && now - self->m_start >= self->m_deadline) {
        self->Raise(Bound::kDeadline);
    } else if (self->m_fetching && self->TooSlow(now)) {
        self->Raise(Bound::kTooSlow);
    }
}

namespace testhooks {
void SetFetchStallLimit(DWORD milliseconds)
{
    g_stallLimit = milliseconds;
}

void SetFeedDeadline(DWORD milliseconds)
{
    g_feedDeadline = milliseconds;
}

void SetFetchBodyCap(ULONGLONG bytes)
{
    g_bodyCap = bytes;
}
} // namespace testhooks

DWORD FeedFetchDeadline()
{
    const DWORD deadline = g_feedDeadline.load();
    return deadline ? deadline : CFetchGuard::kFeedDeadlineMs;
}

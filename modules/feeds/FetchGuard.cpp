/*
 * Watches fetches from a timer thread and raises a stop flag that they poll. Watch and Progress,
 * called by the fetching thread, note times in atomics; Tick compares them with the limits. Once
 * raised, the flag stays up for the guard's life.
 */
#include "modules/feeds/FetchGuard.h"

namespace {

constexpr DWORD kGuardTickMs = 250;

// 0 means that no override is set.
std::atomic<DWORD> g_stallLimit{0};
std::atomic<DWORD> g_feedDeadline{0};

} // namespace

CFetchGuard::CFetchGuard(const StopFlag* outer, DWORD deadlineMs) : m_outer(outer), m_deadline(deadlineMs)
{
    const DWORD limit = g_stallLimit.load();
    m_limit = limit ? limit : kStallLimitMs;
    // An outer flag already up counts at once, without waiting for the first tick.
    m_own = StopRaised(outer);
    m_last = ::GetTickCount();
    if (!::CreateTimerQueueTimer(&m_timer, nullptr, Tick, this, kGuardTickMs, kGuardTickMs, WT_EXECUTEDEFAULT)) {
        m_timer = nullptr;
    }
}

CFetchGuard::~CFetchGuard()
{
    if (m_timer) {
        ::DeleteTimerQueueTimer(nullptr, m_timer, INVALID_HANDLE_VALUE);
    }
}

void CFetchGuard::Watch(bool fetching)
{
    m_last = ::GetTickCount();
    if (fetching && !m_started) {
        // Stored before m_started, so a tick that sees the mark also finds the time.
        m_start = m_last.load();
        m_started = true;
    }
    m_fetching = fetching;
}

void CALLBACK CFetchGuard::Tick(void* param, BOOLEAN)
{
    auto* self = static_cast<CFetchGuard*>(param);
    const DWORD now = ::GetTickCount();
    if (StopRaised(self->m_outer) || (self->m_fetching && now - self->m_last >= self->m_limit)) {
        self->m_own = true;
    }
    // A stop or stall that came first is not reported as the deadline.
    if (self->m_deadline != 0 && self->m_started && now - self->m_start >= self->m_deadline && !self->m_own) {
        self->m_deadlinePassed = true;
        self->m_own = true;
    }
}

namespace testhooks {
void SetFeedStallLimit(DWORD milliseconds)
{
    g_stallLimit = milliseconds;
}

void SetFeedDeadline(DWORD milliseconds)
{
    g_feedDeadline = milliseconds;
}
} // namespace testhooks

DWORD FeedFetchDeadline()
{
    const DWORD deadline = g_feedDeadline.load();
    return deadline ? deadline : CFetchGuard::kFeedDeadlineMs;
}

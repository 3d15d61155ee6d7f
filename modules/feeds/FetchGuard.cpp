#include "modules/feeds/FetchGuard.h"

namespace {

constexpr DWORD kGuardTickMs = 250;

std::atomic<DWORD> g_stallLimit{0};

} // namespace

CFetchGuard::CFetchGuard(const StopFlag* outer) : m_outer(outer)
{
    const DWORD limit = g_stallLimit.load();
    m_limit = limit ? limit : kStallLimitMs;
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
    m_fetching = fetching;
}

void CALLBACK CFetchGuard::Tick(void* param, BOOLEAN)
{
    auto* self = static_cast<CFetchGuard*>(param);
    if (StopRaised(self->m_outer) || (self->m_fetching && ::GetTickCount() - self->m_last >= self->m_limit)) {
        self->m_own = true;
    }
}

namespace testhooks {
void SetFeedStallLimit(DWORD milliseconds)
{
    g_stallLimit = milliseconds;
}
} // namespace testhooks

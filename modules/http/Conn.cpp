/*
 * Counts the connections in use per host and makes callers without priority wait while a host is
 * full. FindOrAdd yields the shared record of a host, and a Take that returned true must be
 * matched by one Give. The count decides under m_lock; the event only wakes waiters.
 */
#include "modules/http/Conn.h"

#include <wininet.h>

#include <memory>
#include <vector>

namespace {

constexpr DWORD kTakeWaitStepMs = 500;

DWORD SlotScheme(DWORD scheme)
{
    // HTTP and HTTPS to one host share its slots.
    return scheme == DWORD(INTERNET_SCHEME_HTTPS) ? DWORD(INTERNET_SCHEME_HTTP) : scheme;
}

struct HostList {
    std::mutex lock;
    std::vector<std::unique_ptr<CConn>> records;
};

HostList& Hosts()
{
    static HostList hosts;
    return hosts;
}

} // namespace

CConn::CConn(const std::wstring& host, DWORD scheme)
    : m_freeEvent(::CreateEventW(nullptr, TRUE, TRUE, nullptr)), m_scheme(SlotScheme(scheme)), m_host(host)
{
}

CConn* CConn::FindOrAdd(const std::wstring& host, DWORD scheme)
{
    HostList& hosts = Hosts();
    const DWORD wanted = SlotScheme(scheme);
    // One lock covers search and insertion, so two threads cannot add the same host twice.
    std::lock_guard<std::mutex> guard(hosts.lock);
    for (const auto& record : hosts.records) {
        if (record->m_host == host && record->m_scheme == wanted) {
            return record.get();
        }
    }
    hosts.records.push_back(std::make_unique<CConn>(host, scheme));
    return hosts.records.back().get();
}

bool CConn::Take(const StopFlag* stop, bool priority)
{
    if (StopRaised(stop)) {
        return false;
    }
    for (;;) {
        if (!priority) {
            while (::WaitForSingleObject(m_freeEvent.get(), kTakeWaitStepMs) == WAIT_TIMEOUT) {
                ++m_fullSteps;
                if (StopRaised(stop)) {
                    return false;
                }
            }
        }
        std::unique_lock<std::mutex> guard(m_lock);
        // The manual-reset event can wake several waiters for one slot, so the count is checked
        // again under the lock and the losers wait on.
        if (priority || m_count < kHostLimit) {
            ++m_count;
            if (m_count == kHostLimit) {
                ::ResetEvent(m_freeEvent.get());
            }
            return true;
        }
        guard.unlock();
        if (StopRaised(stop)) {
            return false;
        }
    }
}

void CConn::Give()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Only the step from 4 to 3 frees a slot; from 5, reached by priority, the host is still full.
    if (m_count == kHostLimit) {
        ::SetEvent(m_freeEvent.get());
    }
    --m_count;
}

LONG CConn::Count()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_count;
}

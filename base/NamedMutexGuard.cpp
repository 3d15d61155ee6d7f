/*
 * Both guards wait through WaitForMutex in their constructor, keep its result, and release in the
 * destructor only when that result says they hold the mutex. CNamedMutexGuard also passes its
 * bound through NamedMutexBound, where a process-wide atomic can shorten it.
 */
#include "NamedMutexGuard.h"

#include <atomic>

namespace {
std::atomic<DWORD> g_testBound{0};
} // namespace

MutexWaitResult WaitForMutex(HANDLE mutex, DWORD boundMs)
{
    if (!mutex || boundMs == INFINITE) {
        return MutexWaitResult::kFailed;
    }
    switch (::WaitForSingleObject(mutex, boundMs)) {
    case WAIT_OBJECT_0:
        return MutexWaitResult::kAcquired;
    case WAIT_ABANDONED:
        return MutexWaitResult::kAbandoned;
    case WAIT_TIMEOUT:
        return MutexWaitResult::kTimedOut;
    default:
        return MutexWaitResult::kFailed;
    }
}

DWORD NamedMutexBound(DWORD boundMs)
{
    const DWORD shortened = g_testBound.load();
    // With 200 set, a bound of 5000 becomes 200 and one of 100 stays 100.
    return shortened != 0 && shortened < boundMs ? shortened : boundMs;
}

CMutexGuard::CMutexGuard(HANDLE mutex, DWORD boundMs) : m_mutex(mutex), m_result(WaitForMutex(mutex, boundMs)) {}

CMutexGuard::~CMutexGuard()
{
    if (Held()) {
        ::ReleaseMutex(m_mutex);
    }
}

CNamedMutexGuard::CNamedMutexGuard(const std::wstring& name, DWORD boundMs)
{
    // An empty name would make a private mutex that nobody else honours.
    if (name.empty() || boundMs == INFINITE) {
        return;
    }
    m_mutex.reset(::CreateMutexW(nullptr, FALSE, name.c_str()));
    // A failed creation leaves a null handle, which WaitForMutex answers with kFailed.
    m_result = WaitForMutex(m_mutex.get(), NamedMutexBound(boundMs));
}

CNamedMutexGuard::~CNamedMutexGuard()
{
    if (Held()) {
        ::ReleaseMutex(m_mutex.get());
    }
}

namespace testhooks {
void SetNamedMutexBound(DWORD milliseconds)
{
    g_testBound.store(milliseconds);
}
} // namespace testhooks

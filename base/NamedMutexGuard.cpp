#include "NamedMutexGuard.h"

CNamedMutexGuard::CNamedMutexGuard(const std::wstring& name, DWORD boundMs)
{
    // An empty name would make a private mutex that nobody else honours.
    if (name.empty() || boundMs == INFINITE) {
        return;
    }
    m_mutex.reset(::CreateMutexW(nullptr, FALSE, name.c_str()));
    if (!m_mutex) {
        return;
    }
    switch (::WaitForSingleObject(m_mutex.get(), boundMs)) {
    case WAIT_OBJECT_0:
        m_result = MutexWaitResult::kAcquired;
        break;
    case WAIT_ABANDONED:
        m_result = MutexWaitResult::kAbandoned;
        break;
    case WAIT_TIMEOUT:
        m_result = MutexWaitResult::kTimedOut;
        break;
    default:
        m_result = MutexWaitResult::kFailed;
        break;
    }
}

CNamedMutexGuard::~CNamedMutexGuard()
{
    if (Held()) {
        ::ReleaseMutex(m_mutex.get());
    }
}

#pragma once
// Holds a named mutex that other processes honour (around a data file, a name reservation) for the
// lifetime of the object, waiting for it at most an explicit bound: no wait on a mutex may hang the board.
#include <windows.h>

#include <string>

#include "framework/Handles.h"

enum class MutexWaitResult {
    kAcquired,
    // The last holder ended without releasing it; the mutex is ours all the same.
    kAbandoned,
    kTimedOut,
    // No such mutex could be made (an empty name, INFINITE as the bound, another kind of object under the
    // name, no rights) or the wait itself failed.
    kFailed,
};

class CNamedMutexGuard {
public:
    CNamedMutexGuard(const std::wstring& name, DWORD boundMs);
    ~CNamedMutexGuard();
    CNamedMutexGuard(const CNamedMutexGuard&) = delete;
    CNamedMutexGuard& operator=(const CNamedMutexGuard&) = delete;

    MutexWaitResult Result() const { return m_result; }
    bool Held() const { return m_result == MutexWaitResult::kAcquired || m_result == MutexWaitResult::kAbandoned; }

private:
    fw::UniqueHandle m_mutex;
    MutexWaitResult m_result = MutexWaitResult::kFailed;
};

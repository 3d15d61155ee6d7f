#pragma once
// The one bounded lock idiom over Win32 mutexes: a guard holds a mutex for its lifetime, waiting for it at
// most an explicit bound (no wait on a mutex may hang the board), and tells how the wait ended, for the
// caller to trace. CNamedMutexGuard holds a named mutex that other processes honour (around a data file, a
// name reservation); CMutexGuard one of this process's mutexes, by its handle.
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

// A bounded wait for the mutex: INFINITE and a null handle are refused (kFailed).
MutexWaitResult WaitForMutex(HANDLE mutex, DWORD boundMs);

// The bound a wait for a named mutex really gets: its user's own bound, or the shorter one a test has set.
// CNamedMutexGuard applies it; a user whose wait is made of several guarded tries bounds the whole with it.
DWORD NamedMutexBound(DWORD boundMs);

namespace testhooks {
// Shortens every named-mutex wait of the process to at most `milliseconds` (0: each user's own bound), so
// that a test can hold a lock and see its users give up without waiting their production bound.
void SetNamedMutexBound(DWORD milliseconds);

// The shortened bound for a scope.
class ScopedNamedMutexBound {
public:
    explicit ScopedNamedMutexBound(DWORD milliseconds) { SetNamedMutexBound(milliseconds); }
    ~ScopedNamedMutexBound() { SetNamedMutexBound(0); }
    ScopedNamedMutexBound(const ScopedNamedMutexBound&) = delete;
    ScopedNamedMutexBound& operator=(const ScopedNamedMutexBound&) = delete;
};
} // namespace testhooks

class CMutexGuard {
public:
    // The handle stays the caller's and must outlive the guard.
    CMutexGuard(HANDLE mutex, DWORD boundMs);
    ~CMutexGuard();
    CMutexGuard(const CMutexGuard&) = delete;
    CMutexGuard& operator=(const CMutexGuard&) = delete;

    MutexWaitResult Result() const { return m_result; }
    bool Held() const { return m_result == MutexWaitResult::kAcquired || m_result == MutexWaitResult::kAbandoned; }

private:
    HANDLE m_mutex;
    MutexWaitResult m_result;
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

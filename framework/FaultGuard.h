#pragma once
// Calls into a foreign DLL that may fault (an access violation, an illegal instruction, a division by zero)
// without the fault ending the process. g++ has no __try: the guard links a structured-exception record of
// its own on the thread's chain, so a fault reaches it only after every handler of the code it called has
// declined it (the foreign code's own handlers, and those of system calls that probe memory, keep their
// faults). The frames in between are unwound first, their own handlers running, then the thread goes back
// to the guard.
#include <windows.h>

#include <exception>

namespace fw {

namespace detail {
// The record of the thread's exception chain (its first two members, as the system reads them) and where
// the guard resumes.
struct FaultJump {
    void* next;
    void* handler;
    void* buffer[5];
};
void EnterFaultGuard(FaultJump& jump);
void LeaveFaultGuard(FaultJump& jump);
} // namespace detail

// Runs `body`; false when it faulted or threw (the C++ exception is swallowed too), true when it returned.
template <typename Fn> bool CallGuardedAgainstFaults(Fn&& body) noexcept
{
    detail::FaultJump jump;
    if (__builtin_setjmp(jump.buffer)) {
        detail::LeaveFaultGuard(jump);
        return false;
    }
    detail::EnterFaultGuard(jump);
    bool ok = true;
    try {
        body();
    } catch (...) {
        ok = false;
    }
    detail::LeaveFaultGuard(jump);
    return ok;
}

} // namespace fw

#pragma once
// Calls into a foreign DLL that may fault (an access violation, an illegal instruction, a division by zero)
// without the fault ending the process: g++ has no __try, so a vectored handler sends the faulting thread
// back to the guard. The foreign frames are abandoned, not unwound; only for code that holds nothing of ours.
#include <windows.h>

#include <exception>

namespace fw {

namespace detail {
struct FaultJump {
    void* buffer[5];
    void* exceptionList;
    FaultJump* outer;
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

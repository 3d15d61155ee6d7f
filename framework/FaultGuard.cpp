#include "FaultGuard.h"

#include <mutex>

namespace fw {
namespace detail {
namespace {

thread_local FaultJump* t_jump = nullptr;

// The head of the thread's SEH chain, at fs:[0] on x86.
void* ExceptionList()
{
    void* head = nullptr;
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void SetExceptionList(void* head)
{
    asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}
thread_local FaultJump* t_faulted = nullptr;

[[noreturn]] void __attribute__((noinline)) LandAfterFault()
{
    FaultJump* jump = t_faulted;
    // The abandoned frames' SEH records lie on the stack we leave: the chain goes back to the guard's.
    SetExceptionList(jump->exceptionList);
    __builtin_longjmp(jump->buffer, 1);
}

bool IsFault(DWORD code)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_STACK_OVERFLOW:
        return true;
    default:
        return false;
    }
}

LONG CALLBACK OnException(EXCEPTION_POINTERS* info)
{
    FaultJump* jump = t_jump;
    if (!jump || !IsFault(info->ExceptionRecord->ExceptionCode)) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    t_jump = jump->outer;
    t_faulted = jump;
    info->ContextRecord->Eip = reinterpret_cast<DWORD>(&LandAfterFault);
    // A fresh, aligned frame below the faulting one for the landing.
    info->ContextRecord->Esp = (info->ContextRecord->Esp - 256) & ~DWORD(15);
    return EXCEPTION_CONTINUE_EXECUTION;
}

void InstallHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { ::AddVectoredExceptionHandler(1, OnException); });
}

} // namespace

void EnterFaultGuard(FaultJump& jump)
{
    InstallHandler();
    jump.exceptionList = ExceptionList();
    jump.outer = t_jump;
    t_jump = &jump;
}

void LeaveFaultGuard(FaultJump& jump)
{
    if (t_jump == &jump) {
        t_jump = jump.outer;
    }
}

} // namespace detail
} // namespace fw

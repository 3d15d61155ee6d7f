#include "FaultGuard.h"

#include <excpt.h>

namespace fw {
namespace detail {
namespace {

constexpr DWORD kUnwinding = 0x2 | 0x4; // EXCEPTION_UNWINDING, EXCEPTION_EXIT_UNWIND

// The head of the thread's exception chain, at fs:[0] on x86.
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

[[noreturn]] void __attribute__((noinline)) Resume(FaultJump* jump)
{
    __builtin_longjmp(jump->buffer, 1);
}

// Reached only when every handler inside the guard declined the fault.
EXCEPTION_DISPOSITION __cdecl OnFault(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*)
{
    if ((record->ExceptionFlags & kUnwinding) || !IsFault(record->ExceptionCode)) {
        return ExceptionContinueSearch;
    }
    auto* jump = static_cast<FaultJump*>(frame);
    // An exhausted stack has no room for the unwind: its frames are abandoned and the guard's record is made
    // the head again by the landing.
    if (record->ExceptionCode != EXCEPTION_STACK_OVERFLOW) {
        ::RtlUnwind(frame, nullptr, record, nullptr);
    }
    Resume(jump);
}

} // namespace

void EnterFaultGuard(FaultJump& jump)
{
    jump.next = ExceptionList();
    jump.handler = reinterpret_cast<void*>(&OnFault);
    SetExceptionList(&jump);
}

void LeaveFaultGuard(FaultJump& jump)
{
    SetExceptionList(jump.next);
}

} // namespace detail
} // namespace fw

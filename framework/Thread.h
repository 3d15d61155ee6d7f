#pragma once
// Every thread of the program starts here, so that each has a name in a debugger and the trace.
#include "Handles.h"

#include <string>

namespace fw {

enum class ThreadStart { Running, Suspended };

// Starts proc(param) on a new thread (default stack, normal priority), named before its first instruction.
// The thread never closes its own handle: the caller owns it. Suspended: the caller resumes it
// (ResumeThread) once it has stored what the thread needs. Empty on failure, GetLastError telling why.
UniqueHandle StartThread(const wchar_t* name, LPTHREAD_START_ROUTINE proc, void* param,
                         ThreadStart start = ThreadStart::Running, DWORD* threadId = nullptr);

// Names the thread where the system can (SetThreadDescription); false where it cannot.
bool SetThreadName(HANDLE thread, const wchar_t* name);
// The thread's name; empty when it has none or the system keeps none.
std::wstring GetThreadName(HANDLE thread);

} // namespace fw

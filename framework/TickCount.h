#pragma once
// Milliseconds since the system started, 64 bits wide, on every system the programs run on: Windows XP has
// only the 32-bit tick, which wraps every 49.7 days.
#include <windows.h>

#include <atomic>

namespace fw {

// The system's GetTickCount64 where kernel32 has it, else the XP form (WideTick over GetTickCount). Every
// program and DLL of the tree also takes its GetTickCount64 import from here (the thread library calls it), so
// none of them names the system's call in its import table.
ULONGLONG TickCount64();

// A 32-bit tick widened past each of its wraps. It must be read at least once every 49.7 days to see each
// wrap, as any running program's timers and waits do many times over; the first reading is taken as it is.
class WideTick {
public:
    using ReadFn = DWORD(WINAPI*)();
    constexpr explicit WideTick(ReadFn read) : m_read(read) {}
    ULONGLONG Now();

private:
    ReadFn m_read;
    std::atomic<ULONGLONG> m_last{0};
};

} // namespace fw

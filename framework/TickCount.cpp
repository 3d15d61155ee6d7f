#include "TickCount.h"

namespace {

using TickFn = ULONGLONG(WINAPI*)();

fw::WideTick g_xpTick(&::GetTickCount);

ULONGLONG WINAPI XpTickCount64()
{
    return g_xpTick.Now();
}

// No function-local static here: the thread library calls this from inside its own locks and waits, and a
// guarded static would take another lock of that library.
std::atomic<TickFn> g_tick{nullptr};

ULONGLONG WINAPI LinkedTickCount64()
{
    return fw::TickCount64();
}

} // namespace

// The import slot that calls of GetTickCount64 go through (libwinpthread's among them): linked as an object into
// every program and DLL, it is defined before any library asks for it, so kernel32's import is never drawn in.
extern "C" {
extern const TickFn g_tickImport __asm__("__imp__GetTickCount64@0");
const TickFn g_tickImport = &LinkedTickCount64;
}

namespace fw {

ULONGLONG WideTick::Now()
{
    ULONGLONG last = m_last.load();
    for (;;) {
        // The tick is read after the last value, so that a newer value stored meanwhile fails the exchange and
        // the tick is read again: an older tick is never taken for a wrap.
        const DWORD tick = m_read();
        ULONGLONG high = last & 0xFFFFFFFF00000000ULL;
        if (tick < static_cast<DWORD>(last)) {
            high += 0x100000000ULL;
        }
        const ULONGLONG now = high | tick;
        if (m_last.compare_exchange_weak(last, now)) {
            return now;
        }
    }
}

ULONGLONG TickCount64()
{
    TickFn tick = g_tick.load(std::memory_order_acquire);
    if (!tick) {
        tick = reinterpret_cast<TickFn>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetTickCount64"));
        if (!tick) {
            tick = &XpTickCount64;
        }
        g_tick.store(tick, std::memory_order_release);
    }
    return tick();
}

} // namespace fw

#include "framework/TickCount.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<DWORD> g_ticks;
size_t g_next = 0;

DWORD WINAPI NextTick()
{
    return g_ticks[g_next++];
}

} // namespace

// XP's 32-bit tick starts again at 0 every 49.7 days; the widened one goes on counting.
TEST(TickCount, TheXpFormCountsOnPastEachWrapOfTheSystemsTick)
{
    const struct {
        const char* name;
        std::vector<DWORD> ticks;
        std::vector<ULONGLONG> widened;
    } cases[] = {
        {"no wrap", {5, 5, 1000}, {5, 5, 1000}},
        {"a wrap", {0xFFFFFF00, 0xFFFFFFFF, 0, 0x10}, {0xFFFFFF00, 0xFFFFFFFF, 0x100000000, 0x100000010}},
        {"two wraps", {0xFFFFFFF0, 0x20, 0xFFFFFFF0, 0x5}, {0xFFFFFFF0, 0x100000020, 0x1FFFFFFF0, 0x200000005}},
        {"a reading taken far apart", {0x80000000, 0x7FFFFFFF}, {0x80000000, 0x17FFFFFFF}},
    };
    for (const auto& c : cases) {
        g_ticks = c.ticks;
        g_next = 0;
        fw::WideTick tick(&NextTick);
        for (size_t i = 0; i < c.widened.size(); ++i) {
            EXPECT_EQ(c.widened[i], tick.Now()) << c.name << " at " << i;
        }
    }
}

// The call that the programs and the thread library make is the system's where it has one (Wine has), and
// agrees with the 32-bit tick.
TEST(TickCount, TheLinkedCallCountsWithTheSystemsTick)
{
    using TickFn = ULONGLONG(WINAPI*)();
    extern const TickFn linkedImport __asm__("__imp__GetTickCount64@0");
    const ULONGLONG before = ::GetTickCount();
    const ULONGLONG ours = fw::TickCount64();
    const ULONGLONG linked = linkedImport();
    const ULONGLONG after = ::GetTickCount();
    EXPECT_LE(before, static_cast<DWORD>(ours));
    EXPECT_LE(static_cast<DWORD>(linked), after);
    EXPECT_LE(ours, linked);
}

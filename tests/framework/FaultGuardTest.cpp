// The fault guard: faults that nothing inside it handles come back as false, faults that the called code
// handles itself stay with it.
#include "framework/FaultGuard.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// Read at run time, so that the compiler sees no fixed address.
void* volatile kUnmapped = reinterpret_cast<void*>(0x10);

} // namespace

TEST(FaultGuard, ReturnsWhetherTheBodyCompletedAndLeavesTheCalleesOwnFaultsToIt)
{
    struct Case {
        const char* name;
        std::function<void()> body;
        bool completes;
    };
    const Case cases[] = {
        {"returns", [] {}, true},
        {"writes through a bad pointer", [] { *static_cast<volatile int*>(kUnmapped) = 1; }, false},
        {"throws", [] { throw std::runtime_error("thrown"); }, false},
        // The probe faults inside the system and handles the fault itself.
        {"probes bad memory", [] { EXPECT_TRUE(::IsBadReadPtr(kUnmapped, 4)); }, true},
        {"an inner guard takes its own fault",
         [] { EXPECT_FALSE(fw::CallGuardedAgainstFaults([] { *static_cast<volatile int*>(kUnmapped) = 1; })); }, true},
    };
    // Twice: a landing leaves the thread's chain as it found it.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            EXPECT_EQ(c.completes, fw::CallGuardedAgainstFaults(c.body)) << c.name;
        }
    }
}

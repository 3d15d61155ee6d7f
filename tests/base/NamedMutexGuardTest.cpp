#include "base/NamedMutexGuard.h"

#include "tests/support/MutexHolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

std::wstring UniqueMutexName(const wchar_t* tag)
{
    return L"Local\\DaytideGuardTest" + std::to_wstring(::GetCurrentProcessId()) + tag;
}

} // namespace

TEST(NamedMutexGuard, ReportsHowTheWaitEnded)
{
    enum class Other { kNone, kHolds, kAbandoned, kEvent };
    struct Case {
        const wchar_t* tag;
        Other other;
        DWORD bound;
        MutexWaitResult result;
    } cases[] = {
        {L"free", Other::kNone, 1000, MutexWaitResult::kAcquired},
        {L"held", Other::kHolds, 50, MutexWaitResult::kTimedOut},
        {L"held-no-wait", Other::kHolds, 0, MutexWaitResult::kTimedOut},
        {L"abandoned", Other::kAbandoned, 1000, MutexWaitResult::kAbandoned},
        // Another kind of object under the name: no mutex to wait for.
        {L"event", Other::kEvent, 1000, MutexWaitResult::kFailed},
        // Unbounded waits are what the guard exists to prevent.
        {L"infinite", Other::kNone, INFINITE, MutexWaitResult::kFailed},
    };
    for (const auto& c : cases) {
        const std::wstring name = UniqueMutexName(c.tag);
        fw::UniqueHandle event;
        std::unique_ptr<ts::MutexHolder> holder;
        if (c.other == Other::kEvent) {
            event.reset(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
            ASSERT_TRUE(event) << ts::Utf8(c.tag);
        } else if (c.other != Other::kNone) {
            holder = std::make_unique<ts::MutexHolder>(
                name, c.other == Other::kAbandoned ? ts::MutexHolder::End::kAbandon : ts::MutexHolder::End::kOnRelease);
        }
        const bool held = c.result == MutexWaitResult::kAcquired || c.result == MutexWaitResult::kAbandoned;
        {
            CNamedMutexGuard guard(name, c.bound);
            EXPECT_EQ(guard.Result(), c.result) << ts::Utf8(c.tag);
            EXPECT_EQ(guard.Held(), held) << ts::Utf8(c.tag);
        }
        if (c.other == Other::kEvent) {
            continue;
        }
        // The same wait through this process's own handle of the mutex; an abandonment is told once only.
        fw::UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, name.c_str()));
        ASSERT_TRUE(mutex) << ts::Utf8(c.tag);
        CMutexGuard guard(mutex.get(), c.bound);
        const MutexWaitResult again = c.other == Other::kAbandoned ? MutexWaitResult::kAcquired : c.result;
        EXPECT_EQ(guard.Result(), again) << ts::Utf8(c.tag);
        EXPECT_EQ(guard.Held(), held) << ts::Utf8(c.tag);
    }
    EXPECT_EQ(CNamedMutexGuard(L"", 1000).Result(), MutexWaitResult::kFailed);
    EXPECT_EQ(CMutexGuard(nullptr, 1000).Result(), MutexWaitResult::kFailed);
}

TEST(NamedMutexGuard, ReleasesWhenItEnds)
{
    const std::wstring name = UniqueMutexName(L"release");
    {
        CNamedMutexGuard guard(name, 1000);
        ASSERT_TRUE(guard.Held());
        MutexWaitResult whileHeld = MutexWaitResult::kFailed;
        std::thread([&] { whileHeld = CNamedMutexGuard(name, 0).Result(); }).join();
        EXPECT_EQ(whileHeld, MutexWaitResult::kTimedOut);
    }
    MutexWaitResult afterwards = MutexWaitResult::kFailed;
    std::thread([&] { afterwards = CNamedMutexGuard(name, 0).Result(); }).join();
    EXPECT_EQ(afterwards, MutexWaitResult::kAcquired);

    // A handle's guard, the same way (a mutex is taken again by its owner thread at once, so other threads ask).
    fw::UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, nullptr));
    {
        CMutexGuard guard(mutex.get(), 1000);
        ASSERT_TRUE(guard.Held());
        MutexWaitResult whileHeld = MutexWaitResult::kFailed;
        std::thread([&] { whileHeld = CMutexGuard(mutex.get(), 0).Result(); }).join();
        EXPECT_EQ(whileHeld, MutexWaitResult::kTimedOut);
    }
    std::thread([&] { afterwards = CMutexGuard(mutex.get(), 0).Result(); }).join();
    EXPECT_EQ(afterwards, MutexWaitResult::kAcquired);
}

// The one test hook shortens every named-mutex wait, never lengthens one, and never lets INFINITE through.
TEST(NamedMutexGuard, TheTestBoundShortensEveryNamedWait)
{
    struct Case {
        DWORD hook;
        DWORD bound;
        DWORD result;
    } cases[] = {
        {0, 30000, 30000}, {100, 30000, 100}, {100, 50, 50}, {100, 0, 0}, {0, 0, 0},
    };
    for (const auto& c : cases) {
        testhooks::ScopedNamedMutexBound hook(c.hook);
        EXPECT_EQ(NamedMutexBound(c.bound), c.result) << c.hook << " " << c.bound;
    }
    EXPECT_EQ(NamedMutexBound(30000), 30000u);

    const std::wstring name = UniqueMutexName(L"hooked");
    ts::MutexHolder holder(name);
    testhooks::ScopedNamedMutexBound hook(100);
    const DWORD start = ::GetTickCount();
    EXPECT_EQ(CNamedMutexGuard(name, 600000).Result(), MutexWaitResult::kTimedOut);
    // Far below the ten minutes asked for: the hook's bound was the one waited.
    EXPECT_LT(::GetTickCount() - start, 60000u);
    EXPECT_EQ(CNamedMutexGuard(name, INFINITE).Result(), MutexWaitResult::kFailed);
}

// The one worker: the job gets the thread and its flag, a stop waits its bound and keeps a worker that
// outlives it, an abandoned worker ends alone with what its job took, and the test hook replaces the bound.
#include "framework/Thread.h"
#include "framework/Worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

constexpr DWORD kBoundMs = 10000;

// Holds a job until the test lets it go, or until its flag is up when it honours it.
struct Gate {
    fw::UniqueHandle entered{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    fw::UniqueHandle go{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<bool> sawStop{false};

    void Hold(const StopFlag& stop, bool honourStop)
    {
        ::SetEvent(entered.get());
        while (::WaitForSingleObject(go.get(), 5) == WAIT_TIMEOUT) {
            if (stop) {
                sawStop = true;
                if (honourStop) {
                    return;
                }
            }
        }
    }
};

TEST(Worker, TheJobRunsOnANamedThreadAndAStopReachesItsFlag)
{
    auto gate = std::make_shared<Gate>();
    std::atomic<DWORD> threadId{0};
    std::wstring name;
    fw::CWorker worker;
    EXPECT_FALSE(worker.Started());
    ASSERT_TRUE(worker.Start(L"test worker", [gate, &threadId, &name](const StopFlag& stop) {
        threadId = ::GetCurrentThreadId();
        name = fw::GetThreadName(::GetCurrentThread());
        gate->Hold(stop, true);
    }));
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(gate->entered.get(), kBoundMs));
    EXPECT_TRUE(worker.Started());
    EXPECT_TRUE(worker.Running());
    EXPECT_NE(::GetCurrentThreadId(), threadId.load());
    // A second start while one runs is refused.
    EXPECT_FALSE(worker.Start(L"second", [](const StopFlag&) {}));
    EXPECT_TRUE(worker.Stop(kBoundMs));
    EXPECT_TRUE(gate->sawStop);
    EXPECT_FALSE(worker.Started());
    if (!name.empty()) { // Wine keeps the names where the system does
        EXPECT_EQ(L"test worker", name);
    }
}

TEST(Worker, AStopThatRunsOutKeepsTheWorkerAndAnAbandonedOneEndsAlone)
{
    const int before = fw::LiveWorkerCount();
    auto gate = std::make_shared<Gate>();
    auto kept = std::make_shared<int>(7);
    std::weak_ptr<int> watch = kept;
    auto worker = std::make_unique<fw::CWorker>();
    ASSERT_TRUE(worker->Start(L"stuck", [gate, kept](const StopFlag& stop) { gate->Hold(stop, false); }));
    kept.reset();
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(gate->entered.get(), kBoundMs));
    EXPECT_EQ(before + 1, fw::LiveWorkerCount());

    // The bound runs out: the worker is still this object's, its flag up.
    EXPECT_FALSE(worker->Stop(50));
    EXPECT_TRUE(worker->Started());
    ASSERT_NE(nullptr, worker->Flag());
    EXPECT_TRUE(worker->Flag()->load());

    // Abandoned, and its owner gone: the job still holds what it took, until it ends.
    EXPECT_FALSE(worker->StopOrAbandon(50));
    EXPECT_FALSE(worker->Started());
    worker.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(before + 1, fw::LiveWorkerCount());
    ::SetEvent(gate->go.get());
    auto ended = [&] { return watch.expired() && fw::LiveWorkerCount() == before; };
    for (DWORD waited = 0; !ended() && waited < kBoundMs; waited += 10) {
        ::Sleep(10);
    }
    EXPECT_TRUE(ended());
}

TEST(Worker, TheTestHookReplacesEveryStopBoundButAPoll)
{
    auto gate = std::make_shared<Gate>();
    fw::CWorker worker;
    ASSERT_TRUE(worker.Start(L"stuck", [gate](const StopFlag& stop) { gate->Hold(stop, false); }));
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(gate->entered.get(), kBoundMs));
    fw::testhooks::SetWorkerStopWait(30);
    EXPECT_EQ(30u, fw::StopBound(600000));
    EXPECT_EQ(0u, fw::StopBound(0));
    const DWORD start = ::GetTickCount();
    EXPECT_FALSE(worker.Stop(600000));
    EXPECT_LT(::GetTickCount() - start, 5000u);
    fw::testhooks::SetWorkerStopWait(0);
    EXPECT_EQ(600000u, fw::StopBound(600000));
    ::SetEvent(gate->go.get());
    EXPECT_TRUE(worker.Stop(kBoundMs));
}

} // namespace

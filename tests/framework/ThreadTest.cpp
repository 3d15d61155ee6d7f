#include "framework/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

struct Seen {
    std::wstring ownName;
    std::atomic<bool> ran{false};
    fw::UniqueHandle release{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

DWORD WINAPI Record(void* param)
{
    auto* seen = static_cast<Seen*>(param);
    seen->ownName = fw::GetThreadName(::GetCurrentThread());
    seen->ran = true;
    ::WaitForSingleObject(seen->release.get(), 10000);
    return 42;
}

} // namespace

TEST(Thread, StartedThreadHasItsNameFromItsFirstInstruction)
{
    Seen seen;
    DWORD id = 0;
    fw::UniqueHandle thread = fw::StartThread(L"test worker", Record, &seen, fw::ThreadStart::Running, &id);
    ASSERT_TRUE(thread);
    EXPECT_NE(0u, id);
    EXPECT_EQ(id, ::GetThreadId(thread.get()));
    EXPECT_EQ(L"test worker", fw::GetThreadName(thread.get()));
    ::SetEvent(seen.release.get());
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread.get(), 10000));
    EXPECT_EQ(L"test worker", seen.ownName);
}

TEST(Thread, SuspendedThreadWaitsForTheCallerAndItsHandleOutlivesIt)
{
    Seen seen;
    ::SetEvent(seen.release.get());
    fw::UniqueHandle thread = fw::StartThread(L"suspended", Record, &seen, fw::ThreadStart::Suspended);
    ASSERT_TRUE(thread);
    // A suspend count of one: nothing of the thread has run.
    EXPECT_EQ(1u, ::ResumeThread(thread.get()));
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread.get(), 10000));
    EXPECT_TRUE(seen.ran);
    // Not self-deleting: the ended thread's handle still answers.
    DWORD code = 0;
    EXPECT_TRUE(::GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(42u, code);
    EXPECT_EQ(L"suspended", seen.ownName);
}

TEST(Thread, NamesOfOtherThreadsAndBadArguments)
{
    EXPECT_TRUE(fw::SetThreadName(::GetCurrentThread(), L"the test's own"));
    EXPECT_EQ(L"the test's own", fw::GetThreadName(::GetCurrentThread()));
    EXPECT_FALSE(fw::SetThreadName(nullptr, L"x"));
    EXPECT_FALSE(fw::SetThreadName(::GetCurrentThread(), nullptr));
    EXPECT_EQ(L"", fw::GetThreadName(nullptr));
}

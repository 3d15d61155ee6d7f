/*
 * Checks the limit of four connections to one host, which HTTP and HTTPS share and which Acquire
 * waits for and Release gives back. Hold fills slots on the test's own thread, while a Waiter runs
 * one further Acquire on a second thread so that it can be watched as it blocks. Both meet in the
 * host's record from CConn::FindOrAdd, where Count is the number of slots taken and FullSteps
 * grows as waiters find the host full. Where a test must know that a waiter is really waiting, it
 * watches FullSteps for that.
 */
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"
#include "modules/http/Conn.h"
#include "modules/http/ConnectionLimiter.h"

#include <wininet.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Longer than one 500 ms wait step: a waiter that should still wait has had the chance not to.
constexpr DWORD kBoundMs = 5000;

// Host records live for the whole process: every test takes hosts of its own.
std::wstring HostFor(const char* test)
{
    return L"limiter-" + ts::Wide(test) + L".test";
}

// An Acquire on a thread of its own.
class Waiter {
public:
    Waiter(const std::wstring& host, DWORD scheme, bool priority = false) : m_limiter(-1)
    {
        // Host, scheme and priority are captured by value, since the caller's string may be a
        // temporary that is gone before the thread gets to it.
        m_thread = std::thread([this, host, scheme, priority] {
            m_result = m_limiter.Acquire(host, scheme, &m_stop, priority);
            // Set after the result, so whoever sees Done may rely on Result.
            m_done = true;
        });
    }
    ~Waiter()
    {
        // The flag has to be raised before the join: a waiter at a full host would otherwise keep
        // the destructor waiting for a slot that may never come back.
        m_stop = true;
        m_thread.join();
    }
    bool WaitDone()
    {
        return ts::WaitUntil([this] { return m_done.load(); }, kBoundMs);
    }
    bool Done() const { return m_done; }
    bool Result() const { return m_result; }
    void Stop() { m_stop = true; }
    CConnectionLimiter& Limiter() { return m_limiter; }

private:
    CConnectionLimiter m_limiter;
    StopFlag m_stop{false};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_result{false};
    std::thread m_thread;
};

// The slots stay taken as long as the returned limiters hold them. The stop flag is never raised,
// so asking for more slots than are free would block the test itself.
std::vector<std::unique_ptr<CConnectionLimiter>> Hold(const std::wstring& host, const std::vector<DWORD>& schemes)
{
    std::vector<std::unique_ptr<CConnectionLimiter>> held;
    StopFlag stop{false};
    for (DWORD scheme : schemes) {
        held.push_back(std::make_unique<CConnectionLimiter>(-1));
        EXPECT_TRUE(held.back()->Acquire(host, scheme, &stop, false));
    }
    return held;
}

TEST(ConnectionLimiter, FifthWaitsUntilASlotComesBack)
{
    const std::wstring host = HostFor("fifth");
    auto held = Hold(host, {INTERNET_SCHEME_HTTP, INTERNET_SCHEME_HTTP, INTERNET_SCHEME_HTTP, INTERNET_SCHEME_HTTP});
    EXPECT_EQ(CConn::FindOrAdd(host, INTERNET_SCHEME_HTTP)->Count(), 4);

    CConn* conn = CConn::FindOrAdd(host, INTERNET_SCHEME_HTTP);
    Waiter fifth(host, INTERNET_SCHEME_HTTP);
    // Filling the four slots never met a full host, so the first full step on this fresh record
    // comes from the fifth. Only now does "not done" mean that it is waiting and not merely that
    // its thread is slow to start.
    ASSERT_TRUE(ts::WaitUntil([&] { return conn->FullSteps() >= 1; }, kBoundMs));
    EXPECT_FALSE(fifth.Done());

    held[2]->Release();
    ASSERT_TRUE(fifth.WaitDone());
    EXPECT_TRUE(fifth.Result());
    EXPECT_TRUE(fifth.Limiter().Holds());
    // One slot came back and the waiter took it, so the count is 4 again and not 3.
    EXPECT_EQ(CConn::FindOrAdd(host, INTERNET_SCHEME_HTTP)->Count(), 4);

    // A second release of the same limiter gives nothing back.
    held[2]->Release();
    EXPECT_EQ(CConn::FindOrAdd(host, INTERNET_SCHEME_HTTP)->Count(), 4);
}

TEST(ConnectionLimiter, HttpAndHttpsShareSlotsAndCaseMakesAnotherHost)
{
    const std::wstring host = HostFor("schemes");
    auto held = Hold(host, {INTERNET_SCHEME_HTTP, INTERNET_SCHEME_HTTPS, INTERNET_SCHEME_HTTPS, INTERNET_SCHEME_HTTP});
    EXPECT_EQ(CConn::FindOrAdd(host, INTERNET_SCHEME_HTTPS), CConn::FindOrAdd(host, INTERNET_SCHEME_HTTP));

    Waiter https(host, INTERNET_SCHEME_HTTPS);
    // The same name as above in capitals. It gets a record of its own with all slots free, so it
    // goes through while the lower-case host is full.
    Waiter upperCase(L"LIMITER-SCHEMES.TEST", INTERNET_SCHEME_HTTP);
    Waiter ftp(host, INTERNET_SCHEME_FTP);
    ASSERT_TRUE(upperCase.WaitDone());
    EXPECT_TRUE(upperCase.Result());
    ASSERT_TRUE(ftp.WaitDone());
    EXPECT_TRUE(ftp.Result());
    EXPECT_FALSE(https.Done());

    // A raised stop flag ends the wait within a step, with nothing held.
    https.Stop();
    ASSERT_TRUE(https.WaitDone());
    EXPECT_FALSE(https.Result());
    EXPECT_FALSE(https.Limiter().Holds());
    EXPECT_EQ(CConn::FindOrAdd(host, INTERNET_SCHEME_HTTP)->Count(), 4);
}

TEST(ConnectionLimiter, PriorityPassesTheLimitAndTheHostStaysFullUntilBelowIt)
{
    const std::wstring host = HostFor("priority");
    auto held = Hold(host, {INTERNET_SCHEME_HTTP, INTERNET_SCHEME_HTTP, INTERNET_SCHEME_HTTP, INTERNET_SCHEME_HTTP});

    Waiter priority(host, INTERNET_SCHEME_HTTP, true);
    ASSERT_TRUE(priority.WaitDone());
    EXPECT_TRUE(priority.Result());
    CConn* conn = CConn::FindOrAdd(host, INTERNET_SCHEME_HTTP);
    // The priority request is counted like the others, which is why two releases are needed before
    // a normal one gets in.
    EXPECT_EQ(conn->Count(), 5);

    Waiter normal(host, INTERNET_SCHEME_HTTP);
    const LONG steps = conn->FullSteps();
    held[0]->Release(); // back to 4: still full
    // The step under way at the release began before it; the next one began after it.
    ASSERT_TRUE(ts::WaitUntil([&] { return conn->FullSteps() >= steps + 2; }, kBoundMs));
    EXPECT_FALSE(normal.Done());

    held[1]->Release(); // 3: a slot is free
    ASSERT_TRUE(normal.WaitDone());
    EXPECT_TRUE(normal.Result());
    EXPECT_EQ(conn->Count(), 4);
}

// The flag is looked at before a slot is taken, and priority does not get past it: the count stays
// 0.
TEST(ConnectionLimiter, RaisedStopFlagTakesNothingEvenWhenFree)
{
    const std::wstring host = HostFor("raised");
    CConnectionLimiter limiter(-1);
    StopFlag stop{true};
    EXPECT_FALSE(limiter.Acquire(host, INTERNET_SCHEME_HTTP, &stop, false));
    EXPECT_FALSE(limiter.Acquire(host, INTERNET_SCHEME_HTTP, &stop, true));
    EXPECT_FALSE(limiter.Holds());
    EXPECT_EQ(CConn::FindOrAdd(host, INTERNET_SCHEME_HTTP)->Count(), 0);
}

} // namespace

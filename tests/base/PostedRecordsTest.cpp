#include "base/FlashCall.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Counted {
    static std::atomic<int> s_alive;
    explicit Counted(int v) : value(v) { ++s_alive; }
    ~Counted() { --s_alive; }
    int value;
};
std::atomic<int> Counted::s_alive{0};

// A window of the test's own that takes what arrives with the common message, as the main window does.
class Receiver {
public:
    Receiver()
    {
        m_window = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    }
    ~Receiver() { ::DestroyWindow(m_window); }
    HWND Window() const { return m_window; }

    // The lParams of the common messages queued for the window, in order.
    std::vector<LPARAM> Drain() const
    {
        std::vector<LPARAM> got;
        MSG msg;
        while (::PeekMessageW(&msg, m_window, 0, 0, PM_REMOVE)) {
            if (msg.message == g_commonMessage) {
                got.push_back(msg.lParam);
            }
        }
        return got;
    }

private:
    HWND m_window = nullptr;
};

TEST(PostedRecords, OnlyRecordsInFlightAreTakenAndEachOnlyOnce)
{
    Receiver receiver;
    ASSERT_NE(nullptr, receiver.Window());
    ASSERT_TRUE(CPostedFlashCalls::Post(receiver.Window(), WP_MUSIC_NOTIFY,
                                        std::make_unique<CFlashCall>(L"_root.music", L"onStatus", L"<arg/>")));
    EXPECT_EQ(1u, CPostedFlashCalls::InFlightCount());
    auto got = receiver.Drain();
    ASSERT_EQ(1u, got.size());

    std::unique_ptr<CFlashCall> call = CPostedFlashCalls::Take(got[0]);
    ASSERT_TRUE(call);
    EXPECT_EQ(L"_root.music", call->m_target);
    EXPECT_EQ(L"onStatus", call->m_name);
    EXPECT_EQ(L"<arg/>", call->m_xml);
    // The same pointer seen again (a repost by anyone) is no longer ours.
    EXPECT_FALSE(CPostedFlashCalls::Take(got[0]));
    EXPECT_EQ(0u, CPostedFlashCalls::InFlightCount());

    // What another process could post: a pointer value never issued here, a live object of ours that was not
    // posted, null.
    CFlashCall local;
    for (LPARAM foreign : {LPARAM(0x12345678), reinterpret_cast<LPARAM>(&local), LPARAM(0)}) {
        EXPECT_FALSE(CPostedFlashCalls::Take(foreign)) << foreign;
    }
    // A record of one kind is not taken as the other.
    ASSERT_TRUE(
        CPostedPaths::Post(receiver.Window(), WP_DELETE_FILE_CONFIRM, std::make_unique<std::wstring>(L"C:\\x.txt")));
    got = receiver.Drain();
    ASSERT_EQ(1u, got.size());
    EXPECT_FALSE(CPostedFlashCalls::Take(got[0]));
    auto path = CPostedPaths::Take(got[0]);
    ASSERT_TRUE(path);
    EXPECT_EQ(L"C:\\x.txt", *path);
}

TEST(PostedRecords, FailedPostsAndRecordsNeverTakenAreFreed)
{
    using Records = CPostedRecords<Counted>;
    EXPECT_FALSE(Records::Post(reinterpret_cast<HWND>(0x7FFF0001), WP_MUSIC_NOTIFY, std::make_unique<Counted>(1)));
    EXPECT_EQ(0, Counted::s_alive);
    EXPECT_EQ(0u, Records::InFlightCount());
    EXPECT_FALSE(Records::Post(nullptr, WP_MUSIC_NOTIFY, nullptr));

    Receiver receiver;
    ASSERT_TRUE(Records::Post(receiver.Window(), WP_MUSIC_NOTIFY, std::make_unique<Counted>(2)));
    ASSERT_TRUE(Records::Post(receiver.Window(), WP_MUSIC_NOTIFY, std::make_unique<Counted>(3)));
    EXPECT_EQ(2, Counted::s_alive);
    // The window closes with both still queued.
    Records::FreeAll();
    EXPECT_EQ(0, Counted::s_alive);
    for (LPARAM late : receiver.Drain()) {
        EXPECT_FALSE(Records::Take(late));
    }
}

TEST(PostedRecords, WorkerThreadsPostWhileTheWindowTakes)
{
    using Records = CPostedRecords<Counted>;
    Receiver receiver;
    const int kPerThread = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&receiver, t] {
            for (int i = 0; i < kPerThread; ++i) {
                Records::Post(receiver.Window(), WP_MUSIC_NOTIFY, std::make_unique<Counted>(t * kPerThread + i));
            }
        });
    }
    std::vector<bool> seen(4 * kPerThread, false);
    int taken = 0;
    const DWORD start = ::GetTickCount();
    while (taken < 4 * kPerThread && ::GetTickCount() - start < 20000) {
        for (LPARAM l : receiver.Drain()) {
            auto record = Records::Take(l);
            ASSERT_TRUE(record);
            EXPECT_FALSE(seen[record->value]);
            seen[record->value] = true;
            ++taken;
        }
        ::Sleep(1);
    }
    for (auto& w : workers) {
        w.join();
    }
    EXPECT_EQ(4 * kPerThread, taken);
    EXPECT_EQ(0, Counted::s_alive);
    EXPECT_EQ(0u, Records::InFlightCount());
}

} // namespace

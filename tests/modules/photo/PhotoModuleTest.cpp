// The photo module's queue on the user-interface thread: one reply per request at the end of its pass,
// the restart of a running pass, a document that is missing, and the bounded wait for a busy worker.
#include "tests/support/RecordingHost.h"
#include "tests/support/TestSupport.h"

#include "base/DataFolders.h"
#include "modules/photo/PhotoData.h"
#include "framework/Worker.h"
#include "modules/photo/PhotoModule.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// The pass hook holds each pass until the test lets it go (or, when `honourStop`, until it is stopped).
HANDLE g_entered = nullptr;
HANDLE g_go = nullptr;
std::atomic<bool> g_honourStop{true};
std::atomic<int> g_passes{0};

void HoldPass(const StopFlag* stop)
{
    ++g_passes;
    ::SetEvent(g_entered);
    while (::WaitForSingleObject(g_go, 10) == WAIT_TIMEOUT) {
        if (g_honourStop && stop->load() != 0) {
            return;
        }
    }
}

class PhotoModuleTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ts::MakeDirs(m_dir / L"AppData"));
        testhooks::SetAppDataFolder(m_dir / L"AppData");
        m_window = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, m_window);
        g_entered = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        g_go = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        g_honourStop = true;
        g_passes = 0;
    }
    void TearDown() override
    {
        testhooks::SetPhotoPassHook(nullptr);
        fw::testhooks::SetWorkerStopWait(0);
        testhooks::SetAppDataFolder(L"");
        ::DestroyWindow(m_window);
        ::CloseHandle(g_entered);
        ::CloseHandle(g_go);
    }
    void WriteDocument()
    {
        const std::wstring modules = GetModuleDataFolder(true);
        ASSERT_FALSE(modules.empty());
        const std::wstring photo = modules + L"\\Photo";
        ASSERT_TRUE(ts::MakeDirs(photo));
        std::string layouts;
        for (const wchar_t* name : PhotoLayoutNames) {
            layouts +=
                "<" + ts::Utf8(name) + "><slideshow>false</slideshow><interval>10</interval></" + ts::Utf8(name) + ">";
        }
        ASSERT_TRUE(ts::WriteFileBytes(photo + L"\\data.xml",
                                       "<conf_data><main>" + layouts + "<contents/></main></conf_data>"));
    }
    std::vector<std::wstring> Targets(const ts::RecordingHost& host) const
    {
        std::vector<std::wstring> targets;
        for (const auto& call : host.calls) {
            EXPECT_EQ(L"pictureFilesResized", call.label);
            EXPECT_EQ(L"", call.xml);
            targets.push_back(call.target);
        }
        return targets;
    }

    ts::TempDir m_dir;
    HWND m_window = nullptr;
};

TEST_F(PhotoModuleTest, WithoutADocumentThePassStillEndsWithAReply)
{
    ts::RecordingHost host(m_window);
    CPhotoModule module(host);
    module.ResizePictureFiles(L"_root.photo");
    EXPECT_TRUE(ts::PumpUntil([&] { return !host.calls.empty(); }, 20000));
    EXPECT_EQ(std::vector<std::wstring>{L"_root.photo"}, Targets(host));
    EXPECT_TRUE(module.Targets().empty());
}

TEST_F(PhotoModuleTest, RequestsQueueAndARepeatFromTheRunningTargetRestartsItsPass)
{
    WriteDocument();
    testhooks::SetPhotoPassHook(HoldPass);
    ts::RecordingHost host(m_window);
    CPhotoModule module(host);
    module.ResizePictureFiles(L"_root.a");
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(g_entered, 20000));
    module.ResizePictureFiles(L"_root.b");
    module.ResizePictureFiles(L"_root.b"); // queued already
    module.ResizePictureFiles(L"_root.A"); // another target: letter case counts
    // The running pass is stopped and waited for; a fresh one serves A again.
    module.ResizePictureFiles(L"_root.a");
    EXPECT_EQ((std::vector<std::wstring>{L"_root.a", L"_root.b", L"_root.A", L"_root.a"}), module.Targets());
    ::SetEvent(g_go);
    EXPECT_TRUE(ts::PumpUntil([&] { return host.calls.size() >= 3 && module.Targets().empty(); }, 30000));
    EXPECT_EQ((std::vector<std::wstring>{L"_root.b", L"_root.A", L"_root.a"}), Targets(host));
    EXPECT_EQ(4, g_passes.load());
}

TEST_F(PhotoModuleTest, TheWaitForABusyWorkerIsBoundedAndItsEndStartsTheNextPass)
{
    WriteDocument();
    testhooks::SetPhotoPassHook(HoldPass);
    fw::testhooks::SetWorkerStopWait(100);
    g_honourStop = false; // a picture that takes long
    ts::RecordingHost host(m_window);
    CPhotoModule module(host);
    module.ResizePictureFiles(L"_root.a");
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(g_entered, 20000));
    // Returns after the bound although the worker goes on.
    module.ResizePictureFiles(L"_root.a");
    EXPECT_TRUE(module.HasWorker());
    EXPECT_TRUE(host.calls.empty());
    ::SetEvent(g_go);
    EXPECT_TRUE(ts::PumpUntil([&] { return !host.calls.empty() && module.Targets().empty(); }, 30000));
    EXPECT_EQ(std::vector<std::wstring>{L"_root.a"}, Targets(host));
    EXPECT_EQ(2, g_passes.load());
}

// A pass that outlives its module's stop wait still counts as a live worker, which the board's teardown asks
// before it shuts the image library down; it stops counting when its thread is done.
TEST_F(PhotoModuleTest, AWorkerThatOutlivesItsModuleCountsAsLiveUntilItEnds)
{
    WriteDocument();
    testhooks::SetPhotoPassHook(HoldPass);
    fw::testhooks::SetWorkerStopWait(100);
    g_honourStop = false;
    const int before = fw::LiveWorkerCount();
    {
        ts::RecordingHost host(m_window);
        CPhotoModule module(host);
        module.ResizePictureFiles(L"_root.a");
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(g_entered, 20000));
    }
    EXPECT_EQ(before + 1, fw::LiveWorkerCount());
    ::SetEvent(g_go);
    EXPECT_TRUE(ts::WaitUntil([&] { return fw::LiveWorkerCount() == before; }, 30000));
}

} // namespace

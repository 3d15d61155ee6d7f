// The writer service as its objects meet it: the first acquisition starts it and the last release stops it,
// over two CD drives of the test's prefix and the engine stand-in beside the test program, which the service
// loads itself as it does in the product.
#include "tests/support/TestSupport.h"
#include "tests/support/WineDrives.h"
#include "components/cdwriter/WriterService.h"
#include "contracts/primosdk/PrimoSdk.h"
#include "standins/primosdk/PrimoSdkScript.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>

using cdwriter::ReleaseWriterService;
using cdwriter::WriterService;

namespace {

// Long enough that a busy machine's delays stay well inside the margins below, which the faults exceed by a bound.
constexpr DWORD kBoundMs = 4000;

bool EngineLoaded()
{
    return ::GetModuleHandleA("PrimoSDK.dll") != nullptr;
}

class WriterServiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_r.Defined() && m_s.Defined()) << "the mount manager defined no CD drive";
        ASSERT_FALSE(EngineLoaded());
        cdwriter::SetAbortWait(5, kBoundMs);
    }
    void TearDown() override
    {
        cdwriter::SetAbortWait(0, 0);
        // The service names the medium locks' owner after the process; the unit cases expect the default.
        cdwriter::SetLockOwnerName(m_owner);
    }

    // The first object's acquisition, with the script of the engine that it loaded bound, and both drives
    // attached with an erasable disc in each.
    WriterService& Acquire()
    {
        WriterService& service = cdwriter::AcquireWriterService()->Service();
        HMODULE engine = ::GetModuleHandleA("PrimoSDK.dll");
        EXPECT_TRUE(engine && script.Bind(engine));
        for (char letter : {'R', 'S'}) {
            script.SetDisc(letter, primosdk::kBlank, 177, 1, 0, 359847);
            EXPECT_TRUE(service.FindRefreshed(DWORD(letter), false)) << letter;
        }
        return service;
    }

    // Starts an erase on the drive; false when it is not running.
    static bool StartErase(WriterService& service, char letter)
    {
        std::lock_guard<cdwriter::ServiceLock> guard(service.Lock());
        cdwriter::WriterUnit* unit = service.Find(DWORD(letter));
        if (!unit) {
            return false;
        }
        unit->EraseMedium(0);
        return unit->Busy() == cdwriter::kBusyErase;
    }

    // Once the engine's writes end, a later object's last release unloads it.
    void EndWritesAndStop(std::initializer_list<char> letters)
    {
        if (!EngineLoaded()) {
            return;
        }
        for (char letter : letters) {
            script.SetWriteStuck(letter, FALSE);
        }
        cdwriter::AcquireWriterService();
        ReleaseWriterService();
        EXPECT_FALSE(EngineLoaded()) << "the engine stays loaded once its writes have ended";
    }

    std::string Log() const { return EngineLoaded() ? script.Log() : std::string(); }

    const std::string m_owner = cdwriter::LockOwnerName();
    ts::ScopedWineCdDrive m_r{'R', CDWRITER_DRIVE_FOLDER};
    ts::ScopedWineCdDrive m_s{'S', CDWRITER_DRIVE_FOLDER};
    primostandin::Script script{};
};

} // namespace

TEST_F(WriterServiceTest, AWriteThatIgnoresTheAbortKeepsTheEngineLoadedAndHoldsUpNoOtherWork)
{
    WriterService& first = Acquire();
    ASSERT_TRUE(StartErase(first, 'R'));
    script.SetWriteStuck('R', TRUE);

    DWORD releaseMs = 0;
    std::thread lastRelease([&] {
        const DWORD start = ::GetTickCount();
        ReleaseWriterService();
        releaseMs = ::GetTickCount() - start;
    });
    for (int wait = 0; wait < 200 && Log().find("abort ignored") == std::string::npos; ++wait) {
        ::Sleep(5);
    }
    // Meanwhile a new object is made and starts an erase on the other drive.
    const DWORD start = ::GetTickCount();
    WriterService& second = cdwriter::AcquireWriterService()->Service();
    EXPECT_TRUE(StartErase(second, 'S'));
    const DWORD otherMs = ::GetTickCount() - start;
    EXPECT_LT(otherMs, kBoundMs / 2) << "the other drive's work waited for the abort";
    lastRelease.join();
    EXPECT_LT(releaseMs, kBoundMs * 3 / 2) << "the last release waited past its bound";

    ReleaseWriterService();
    ASSERT_TRUE(EngineLoaded()) << "the engine was unloaded while its write runs";
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("abort ignored")) << log;
    EXPECT_EQ(std::string::npos, log.find("PrimoSDK_End")) << log;
    EndWritesAndStop({'R'});
}

TEST_F(WriterServiceTest, TheAbortsOfSeveralDrivesAtTheLastReleaseWaitOneBoundTogether)
{
    WriterService& service = Acquire();
    ASSERT_TRUE(StartErase(service, 'R'));
    ASSERT_TRUE(StartErase(service, 'S'));
    script.SetWriteStuck('R', TRUE);
    script.SetWriteStuck('S', TRUE);
    const DWORD start = ::GetTickCount();
    ReleaseWriterService();
    const DWORD releaseMs = ::GetTickCount() - start;
    EXPECT_GE(releaseMs, kBoundMs - 100);
    EXPECT_LT(releaseMs, 2 * kBoundMs) << "the drives' aborts were waited for one after the other";
    EXPECT_TRUE(EngineLoaded()) << "the engine was unloaded while its writes run";
    EndWritesAndStop({'R', 'S'});
}

// The CD chain over a legacy engine release that lacks the newer entries: the medium lock goes through the two
// helper files, and what the engine no longer reports is derived.
#include "ChainFixture.h"

#include "components/CdResults.h"
#include "contracts/primosdk/PrimoSdk.h"

using namespace cdchain;

namespace {
::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new ChainEnvironment());
} // namespace

// Without PrimoSDK_UnitVxBlock in the engine, one LockAndBlock call becomes two helper calls,
// LockUnlockCd and XpWriteBlock, and the scripted engine's log shows which ran and in what order.
TEST_F(ChainTest, AnOldEngineLocksThroughItsHelpersAndAFailedHelperLeavesNoLock)
{
    Com<ICDWriterXk> facade;
    ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_CDWriterXk, nullptr, CLSCTX_INPROC_SERVER, IID_ICDWriterXk, facade.Out()));
    DWORD id = 0;
    ASSERT_EQ(S_OK, facade->GetUnitId('R', &id));
    // The calls made while creating the facade and looking up the unit must not be found by the
    // searches below.
    script.ClearLog();
    ASSERT_EQ(S_OK, facade->LockAndBlock(id, TRUE));
    EXPECT_EQ(1u, script.LockCount('R', 1));
    ASSERT_EQ(S_OK, facade->LockAndBlock(id, FALSE));
    std::string log = script.Log();
    EXPECT_NE(std::string::npos, log.find("LockUnlockCd TRUE r ")) << log;
    EXPECT_NE(std::string::npos, log.find("XpWriteBlock TRUE r ")) << log;
    // Release undoes the write block first and the medium lock last.
    EXPECT_LT(log.find("XpWriteBlock FALSE r "), log.find("LockUnlockCd FALSE r ")) << log;
    EXPECT_EQ(std::string::npos, log.find("PrimoSDK_UnitVxBlock")) << log;

    // The scripted result fails just the next attempt: the call after it succeeds with no further
    // SetResult.
    script.SetResult("XpWriteBlock", 0, 1);
    EXPECT_EQ(E_FAIL, facade->LockAndBlock(id, TRUE));
    EXPECT_EQ(S_OK, facade->LockAndBlock(id, TRUE)) << "not locked by the failed attempt";
    EXPECT_EQ(S_OK, facade->LockAndBlock(id, FALSE));
}

TEST_F(ChainTest, AnOldEngineStillBurnsWithItsDiscKindDerived)
{
    // A Japanese thread: the old release alone keeps the Japanese CD-TEXT code page out.
    const LCID locale = ::GetThreadLocale();
    ASSERT_TRUE(::SetThreadLocale(MAKELCID(MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT), SORT_DEFAULT)));
    // A failed ASSERT returns from the test body at once, so the locale is put back by a
    // destructor; otherwise later tests on this thread would run as Japanese.
    struct Restore {
        LCID locale;
        ~Restore() { ::SetThreadLocale(locale); }
    } restore{locale};
    Com<ICDWriterXk> facade;
    ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_CDWriterXk, nullptr, CLSCTX_INPROC_SERVER, IID_ICDWriterXk, facade.Out()));
    DWORD id = 0;
    ASSERT_EQ(S_OK, facade->GetUnitId('R', &id));
    BOOL blank = FALSE;
    ASSERT_EQ(S_OK, facade->IsDiscBlank(id, &blank));
    ASSERT_TRUE(blank);
    // Both start at values the call must overwrite: flags begins at 7, so a 0 afterwards shows
    // that it was really written.
    DWORD kind = 0, flags = 7;
    EXPECT_EQ(S_OK, facade->GetDiscInfo2(id, &kind, &flags));
    EXPECT_EQ(2u, kind) << "a blank CD-R";
    EXPECT_EQ(0u, flags);
    // S_FALSE is a success code, so a SUCCEEDED check could not tell this refusal from S_OK; the
    // exact value matters.
    EXPECT_EQ(S_FALSE, facade->IsSupportedCDTextCodePage(LONG(0xFF000080)));
    std::string wave = MakeWave("cdchain-legacy.wav", 0.3);
    ASSERT_EQ(S_OK, facade->NewAudio());
    ASSERT_EQ(S_OK, facade->AddAudio(&wave[0], 150, 0));
    ASSERT_EQ(S_OK, facade->WriteAudio(id, 1, 0, FALSE));
    DWORD current = 0, total = 0;
    // S_OK from WriteAudio does not settle the burn; its outcome is what polling finally returns.
    EXPECT_EQ(cdres::kCdwCompleted, PollUntilDone(facade.p, id, &current, &total));
    // The log was not cleared in this test, so this covers GetDiscInfo2 as well: kind 2 came from
    // other engine calls.
    EXPECT_EQ(std::string::npos, script.Log().find("PrimoSDK_DiscInfo2"));
}

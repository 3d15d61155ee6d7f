// The writer unit against the engine stand-in: drive and disc information, medium locks, states.
#include "EngineTestSupport.h"

#include "tests/support/TestSupport.h"
#include "tests/support/TraceReader.h"
#include "components/CdResults.h"
#include "components/cdwriter/EngineCalls.h"
#include "components/cdwriter/WriterUnit.h"
#include "framework/Trace.h"

#include <functional>
#include <optional>
#include <sstream>

using cdwriter::SessionCounts;
using cdwriter::WriterUnit;

namespace {

// Each call adds one letter to a string, so a test can check the whole order of sessions against
// one literal: "rWW" is a plain begin followed by two begins for writing.
class RecordingOwner : public cdwriter::IUnitOwner {
public:
    // The answer is 0 whatever is asked, so the refused locks in these tests come from the engine
    // script and not from the owner.
    DWORD BeginUnitSession(DWORD, bool forWrite) override
    {
        begun += forWrite ? "W" : "r";
        return 0;
    }
    void EndUnitSession(DWORD, bool half, const SessionCounts& counts) override
    {
        // The half flag is looked at before the counts: a half unlock is noted as "h" even when
        // the session was for writing.
        ended += half ? "h" : (counts.write ? "W" : "r");
    }
    void UseBegins(DWORD) override {}
    void UseEnds(DWORD) override {}
    std::string begun, ended;
};

// The search goes on one character after the last hit, so overlapping hits count too: "aa" is
// found twice in "aaa".
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// The unit takes a zero-based drive number, here 3, while the script is addressed by the letter
// 'D' itself. Both must name the same drive.
constexpr int kD = 'D' - 'A';

// The settle loop's clock: each sleep moves it on, and the test may change the disc meanwhile.
DWORD g_fakeNow = 0;
// The test's callback captures its locals by reference, so it must be cleared before anything can
// sleep after the test body has ended. TearDown does that.
std::function<void()> g_onSleep;

DWORD FakeTicks()
{
    return g_fakeNow;
}

// The clock moves before the callback runs, so the callback sees the time at which the sleep ends.
// Between sleeps the time stands still, which makes the number of reads exact.
void FakeSleep(DWORD milliseconds)
{
    g_fakeNow += milliseconds;
    if (g_onSleep) {
        g_onSleep();
    }
}

class WriterUnitTest : public cdtest::EngineFixture {
protected:
    void SetUp() override
    {
        cdtest::EngineFixture::SetUp();
        // The switches are shared state outside the fixture: a test may change them after this,
        // and TearDown puts the defaults back for the next one. The 2 is the engine class, which
        // the test of derived medium kinds lowers to 0.
        cdwriter::CurrentEngineSwitches() = cdwriter::EngineSwitches{false, 2, true};
        cdwriter::SetUsbProbe(nullptr);
        script.AddDrive('D', "NORVANE CDRW-X1 1.02", primosdk::kCdRw, 2,
                        primosdk::kCapBurnProof | primosdk::kCapCdText);
        DWORD release = 0;
        cdwriter::engine::PrimoSDK_Init(&release);
    }
    void TearDown() override
    {
        cdwriter::SetSettleClock(nullptr, nullptr);
        // By now the locals that the callback refers to are gone, so it is dropped together with
        // the fake clock that would call it.
        g_onSleep = nullptr;
        cdwriter::SetUsbProbe(nullptr);
        cdwriter::CurrentEngineSwitches() = cdwriter::EngineSwitches{};
        cdtest::EngineFixture::TearDown();
    }
    // Builds a fresh unit on drive D, and Refresh(false) attaches it. The unit holds a bare
    // pointer to `owner`, a fixture member that outlives the units local to a test. Attaching
    // already leaves one "r" in owner.begun, which later checks have to count in or clear.
    std::unique_ptr<WriterUnit> Attached()
    {
        auto unit = std::make_unique<WriterUnit>(kD, &owner);
        unit->Refresh(false);
        return unit;
    }
    RecordingOwner owner;
};

} // namespace

TEST_F(WriterUnitTest, RefreshAttachesTheDriveWithItsIdTypesAndSpeeds)
{
    auto unit = Attached();
    EXPECT_EQ(0x02000044u, unit->UnitId());
    EXPECT_EQ("NORVANE CDRW-X1 1.02", unit->Description());
    EXPECT_EQ(primosdk::kCdRw, unit->UnitType());
    EXPECT_EQ((std::vector<DWORD>{513, 514, 515}), unit->SupportedTypes());
    EXPECT_EQ((std::vector<DWORD>{4, 8, 16}), unit->Speeds(1));
    EXPECT_EQ("r", owner.begun); // the guarded UnitInfo: a plain access lock
    // The same call with true detaches the drive, which shows as a unit id of 0.
    unit->Refresh(true);
    EXPECT_EQ(0u, unit->UnitId());
}

TEST_F(WriterUnitTest, DiscInformationSettlesAfterThreeEqualReads)
{
    auto unit = Attached();
    // Attaching talks to the engine as well, so the log is emptied first and the count covers the
    // refresh alone.
    script.ClearLog();
    unit->RefreshDiscInfo(true);
    EXPECT_EQ(3u, Count(script.Log(), "PrimoSDK_DiscInfo 0x"));
    EXPECT_TRUE(unit->DiscPresent());
    EXPECT_FALSE(unit->DiscOutOfDate());
    EXPECT_TRUE(unit->IsBlankDisc());
    // Index 5 holds the free space: it is the last value given to SetDisc in the tests that set a
    // disc up themselves.
    EXPECT_EQ(359847u, unit->DiscValues()[5]);
    EXPECT_EQ((std::vector<DWORD>{4, 8, 16}), unit->DiscSpeeds());
}

TEST_F(WriterUnitTest, ABlankDiscWithoutFreeSpaceIsReadAgainForUpToTwentySeconds)
{
    auto unit = Attached();
    cdwriter::SetSettleClock(FakeTicks, FakeSleep);
    struct Case {
        const char* name;
        DWORD freeAt; // when the blank disc reports its space, in ms; 0: never
        size_t reads;
        DWORD free;
    };
    const Case cases[] = {
        {"never", 0, 101, 0}, // a read every 200 ms until 20 s are over; then the disc is taken as it reads
        {"after a second", 1000, 7, 359847}, // four reads of no space, then three equal ones
    };
    for (const Case& c : cases) {
        // One unit serves both rows, so the disc loses its space again and the clock goes back to
        // 0 before each refresh.
        script.SetDisc('D', primosdk::kBlank, 177, 0, 0, 0);
        g_fakeNow = 0;
        bool changed = false;
        // The disc changes inside the sleep that reaches freeAt, and `changed` keeps that to one
        // time. In steps of 200 ms the fifth sleep reaches 1000; four reads without space lie
        // before it and three equal ones follow, which makes 7. A freeAt of 0 leaves the disc as
        // it is.
        g_onSleep = [&] {
            if (c.freeAt && !changed && g_fakeNow >= c.freeAt) {
                script.SetDisc('D', primosdk::kBlank, 177, 0, 0, 359847);
                changed = true;
            }
        };
        script.ClearLog();
        unit->RefreshDiscInfo(true);
        EXPECT_EQ(c.reads, Count(script.Log(), "PrimoSDK_DiscInfo 0x")) << c.name;
        EXPECT_TRUE(unit->IsBlankDisc()) << c.name;
        EXPECT_EQ(c.free, unit->DiscValues()[5]) << c.name;
    }
}

TEST_F(WriterUnitTest, SecondMediumKindsDerivedBelowEngineClassTwo)
{
    struct Case {
        DWORD type, format, erasable, used, free;
        DWORD discKind, secondKind;
    };
    // With 359847 in all the second kind equals the first, while 600000 and 650000 raise it by 16,
    // from 515 to 531 and from 514 to 530. Used and free space are added: the rewritable disc gets
    // there with 300000 of each. Type 770 stands in two rows, where the format, 216 or 243,
    // decides between 515 and 516.
    const Case cases[] = {
        {772, 177, 0, 0, 359847, 514, 514},      // blank CD-R
        {772, 177, 0, 0, 650000, 514, 530},      // double density
        {770, 216, 1, 300000, 300000, 515, 531}, // rewritable, reaches 600000
        {769, 161, 0, 300000, 0, 513, 513},      // pressed audio disc
        {770, 243, 0, 1000, 2000, 516, 516},     // DVD-R by its exact format
    };
    cdwriter::CurrentEngineSwitches().engineClass = 0;
    for (const Case& c : cases) {
        script.SetDisc('D', c.type, c.format, c.erasable, c.used, c.free);
        // A new unit for each row keeps the kinds derived from the previous disc out of this one.
        auto unit = Attached();
        unit->RefreshDiscInfo(true);
        EXPECT_EQ(c.discKind, unit->DiscKind()) << c.format << "/" << c.free;
        EXPECT_EQ(c.secondKind, unit->SecondKind()) << c.format << "/" << c.free;
    }
}

TEST_F(WriterUnitTest, UsbDrivesKeepSpeedsUpToEight)
{
    const DWORD writeOnce[] = {4, 8, 16, 24};
    const DWORD rewrite[] = {16, 24};
    script.SetSpeeds('D', 1, writeOnce, 4);
    script.SetSpeeds('D', 2, rewrite, 2);
    cdwriter::SetUsbProbe([](int, const std::string&) { return true; });
    auto unit = Attached();
    EXPECT_EQ((std::vector<DWORD>{4, 8}), unit->Speeds(1));
    // Of 16 and 24 nothing is left under the limit, so 8 itself is offered rather than an empty
    // list. A kind that had no speeds to begin with stays empty, as the next line checks.
    EXPECT_EQ((std::vector<DWORD>{8}), unit->Speeds(2));
    EXPECT_TRUE(unit->Speeds(4).empty());
}

TEST_F(WriterUnitTest, ADriveNotReadyThreeTimesMarksItsDiscGone)
{
    auto unit = Attached();
    unit->RefreshDiscInfo(true);
    // The disc has to be known as present first, or the checks after its removal would hold
    // without TestReady having done anything.
    ASSERT_TRUE(unit->DiscPresent());
    script.RemoveDisc('D');
    script.ClearLog();
    EXPECT_FALSE(unit->TestReady(true));
    EXPECT_EQ(3u, Count(script.Log(), "PrimoSDK_UnitReady"));
    EXPECT_FALSE(unit->DiscPresent());
    EXPECT_FALSE(unit->IsBlankDisc());
}

TEST_F(WriterUnitTest, WrongStatesAreRefusedAndANewLayoutClosesTheOldOne)
{
    auto unit = Attached();
    // ADD_FAILURE does not throw, so an accepted call is reported and the test goes on. An
    // exception of another type is not caught here and fails the test in the framework.
    auto expectUnexpected = [](const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << "accepted";
        } catch (const cdres::CCommonException& ex) {
            EXPECT_EQ(cdres::kUnexpected, ex.Result());
        }
    };
    expectUnexpected([&] { unit->WriteAudio(primosdk::kWrite, 0); });
    DWORD size = 0;
    expectUnexpected([&] { unit->WriteImage(primosdk::kWrite, 0, size); });

    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    unit->NewImage("VOL", 0, 0x5200, 0, temp);
    EXPECT_EQ(cdwriter::kLayoutData, unit->Layout());
    // With the log emptied here, a CloseImage found in it can come from NewAudio alone.
    script.ClearLog();
    unit->NewAudio();
    EXPECT_EQ(cdwriter::kLayoutAudio, unit->Layout());
    std::string log = script.Log();
    // If CloseImage were absent, find would give npos, the largest size_t, and the comparison
    // would fail.
    EXPECT_LT(log.find("PrimoSDK_CloseImage"), log.find("PrimoSDK_NewAudio")) << log;

    // Idle: the running status asks nothing of the engine.
    unit->SetLastResult(14);
    script.ClearLog();
    // The result was set to 14 beforehand, so the 0 read afterwards shows that RunningStatus
    // resets it even though the engine is not asked.
    DWORD current = 0, total = 0;
    unit->RunningStatus(primosdk::kGetStatus, current, total);
    EXPECT_EQ(0u, unit->LastResult());
    EXPECT_EQ(std::string::npos, script.Log().find("RunningStatus"));
}

TEST_F(WriterUnitTest, NestedLocksForWritingCallTheEngineOnceAndHalfUnlockKeepsAccess)
{
    auto unit = Attached();
    SessionCounts counts;
    ASSERT_TRUE(unit->StartSession(true, counts));
    ASSERT_TRUE(unit->StartSession(true, counts));
    EXPECT_EQ(1u, script.LockCount('D', 3));
    EXPECT_EQ(1u, Count(script.Log(), "PrimoSDK_UnitLock D 4"));
    EXPECT_EQ(::GetCurrentThreadId(), unit->OwnerThread());
    // Depth goes from 2 to 1 here. The engine's locks belong to the outermost session, so they
    // stay until that one ends.
    unit->EndSession(false, counts);
    EXPECT_EQ(1u, script.LockCount('D', 3)); // the first unlock of two leaves the engine locks
    // A half unlock gives back level 3 but keeps the session open, which is why two starts are
    // followed by three ends.
    unit->EndSession(true, counts);
    EXPECT_EQ(0u, script.LockCount('D', 3));
    EXPECT_EQ(1u, script.LockCount('D', 1)); // half: only the removal level went
    EXPECT_EQ(1u, script.LockCount('D', 2));
    unit->EndSession(false, counts);
    EXPECT_EQ(0u, script.LockCount('D', 1));
    EXPECT_EQ(0u, script.LockCount('D', 2));
    EXPECT_EQ(0u, unit->SessionDepth());
    EXPECT_EQ(0u, unit->OwnerThread());
    // The "r" comes from attaching. The owner hears of both nested sessions, although the engine
    // was locked once.
    EXPECT_EQ("rWW", owner.begun);
}

TEST_F(WriterUnitTest, OlderEnginesLockThroughBothHelpersAndUndoTheFirstWhenTheSecondFails)
{
    cdwriter::CurrentEngineSwitches().lockHelpers = true;
    auto unit = Attached();
    SessionCounts counts;
    script.ClearLog();
    ASSERT_TRUE(unit->StartSession(false, counts));
    unit->EndSession(false, counts);
    std::string log = script.Log();
    EXPECT_NE(std::string::npos, log.find("LockUnlockCd TRUE d Norvane")) << log;
    EXPECT_NE(std::string::npos, log.find("XpWriteBlock TRUE d Norvane")) << log;
    // The helpers are released in the reverse of the order in which they were taken.
    EXPECT_LT(log.find("XpWriteBlock FALSE"), log.find("LockUnlockCd FALSE")) << log;

    // The second helper answers 0 for one call, which the unit takes as a refusal. By then the
    // first helper has locked, so it must be undone before StartSession returns false.
    script.SetResult("XpWriteBlock", 0, 1);
    script.ClearLog();
    EXPECT_FALSE(unit->StartSession(false, counts));
    EXPECT_EQ(primosdk::kNotReady, unit->LastResult());
    EXPECT_NE(std::string::npos, script.Log().find("LockUnlockCd FALSE d")) << script.Log();
    EXPECT_EQ(0u, script.LockCount('D', 1));
    EXPECT_EQ(0u, unit->SessionDepth());
}

TEST_F(WriterUnitTest, AWriteLockThatFailsAtAnyLevelLeavesTheLocksAsBefore)
{
    // `fail` sets up the refusal and `result` is what the unit must report. `earlierPlainLock`
    // opens a plain session first, to show that the failed lock takes back its own share and no
    // more.
    struct Row {
        const char* name;
        bool earlierPlainLock;
        std::function<void()> fail;
        DWORD result;
    };
    const Row rows[] = {
        {"access held by another program", false, [this] { script.HoldDrive('D', TRUE); }, primosdk::kNotReady},
        {"auto-insert", false, [this] { script.SetResult("PrimoSDK_UnitAIN", primosdk::kNoAinControl, 1); },
         primosdk::kNoAinControl},
        {"tray", false, [this] { script.SetResult("PrimoSDK_UnitLock", primosdk::kUnitError, 1); },
         primosdk::kUnitError},
        {"auto-insert over a plain lock", true,
         [this] { script.SetResult("PrimoSDK_UnitAIN", primosdk::kNoAinControl, 1); }, primosdk::kNoAinControl},
        {"tray over a plain lock", true, [this] { script.SetResult("PrimoSDK_UnitLock", primosdk::kUnitError, 1); },
         primosdk::kUnitError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto unit = Attached();
        SessionCounts plain;
        if (row.earlierPlainLock) {
            ASSERT_TRUE(unit->StartSession(false, plain));
        }
        // A plain lock holds level 1 alone, so this is the expected count on level 1 and the
        // expected session depth after the failure.
        const DWORD held = row.earlierPlainLock ? 1 : 0;
        // Attaching and the earlier plain lock have left letters of their own, so the strings are
        // emptied to show the failing session alone.
        owner.begun.clear();
        owner.ended.clear();
        // The refusal is set up after the plain lock, because it would otherwise be spent on that
        // one.
        row.fail();
        SessionCounts counts;
        EXPECT_FALSE(unit->StartSession(true, counts));
        // This matters for the first row, where the drive stays held until it is let go. The other
        // refusals are good for one call.
        script.HoldDrive('D', FALSE);
        EXPECT_EQ(row.result, unit->LastResult());
        EXPECT_EQ(size_t(held), unit->SessionDepth());
        // The unit's own counts and the engine's are both compared, as a rollback could put one
        // right and miss the other.
        EXPECT_EQ((std::array<DWORD, 3>{held, 0, 0}), unit->LockCounts());
        for (int level = 1; level <= 3; ++level) {
            EXPECT_EQ(level == 1 ? held : 0u, script.LockCount('D', level)) << "level " << level;
        }
        // The owner's share of the session (power, screen saver, same-host locks) is given back as well.
        EXPECT_EQ("W", owner.begun);
        EXPECT_EQ("W", owner.ended);
        // Nothing half-taken is left: the next lock for writing takes every level again.
        ASSERT_TRUE(unit->StartSession(true, counts));
        EXPECT_EQ(1u, script.LockCount('D', 3));
        unit->EndSession(false, counts);
        if (row.earlierPlainLock) {
            unit->EndSession(false, plain);
        }
        EXPECT_EQ(0u, unit->SessionDepth());
        EXPECT_EQ(0u, script.LockCount('D', 1));
    }
}

TEST_F(WriterUnitTest, AnAbortGivesUpOnAnEngineThatReportsRunningForEver)
{
    ts::TempDir scratch;
    const std::wstring trace = scratch / L"trace.log";
    // Held in an optional so that the trace can be ended by reset() before its file is read.
    std::optional<ts::TraceToFile> tracing(std::in_place, trace);
    cdwriter::SetAbortWait(5, 200);
    auto unit = Attached();
    script.SetResult("PrimoSDK_EraseMedium", primosdk::kOk, 1);
    unit->EraseMedium(0);
    ASSERT_EQ(cdwriter::kBusyErase, unit->Busy());
    // The count of -1 makes the answer last, where 1 would serve a single call. It is set after
    // the erase has started, so that the unit is busy when Abort begins to ask.
    script.SetResult("PrimoSDK_RunningStatus", primosdk::kRunning, -1);
    unit->Abort();
    cdwriter::SetAbortWait(0, 0);
    script.SetResult("PrimoSDK_RunningStatus", primosdk::kOk, 0);
    EXPECT_EQ(cdwriter::kIdle, unit->Busy()) << "the unit goes on as idle";
    EXPECT_NE(std::string::npos, script.Log().find("PrimoSDK_RunningStatus 0x02000000")) << script.Log();
    tracing.reset();
    const auto texts = ts::TraceTexts(trace, L"cdwriter");
    // Exactly one text: giving up is reported once, and not for each status call that came back as
    // running.
    ASSERT_EQ(1u, texts.size());
    EXPECT_NE(std::wstring::npos, texts[0].find(L"drive D: the engine still reports a running write"))
        << ts::Utf8(texts[0]);
}

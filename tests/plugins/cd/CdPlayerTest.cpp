// The DirectShow CD player on a virtual disc: the stand-in CD source filter reads it, Wine's WAVE parser and
// audio renderer (on a null ALSA device) play it in real time.
#include "CdTestSupport.h"

#include <algorithm>

using namespace ts;

namespace {

constexpr wchar_t kDriveLetter = L'T';
constexpr LONGLONG kTrackMs = 3000;

struct DsPlayer : ::testing::Test {
    fw::ScopedCoInit com; // a single-threaded apartment, as the board's music player runs in
    TempDir dir;
    VirtualCdDrive drive{kDriveLetter, dir / L"disc"};
    ScopedEnv log{L"ZELCDSRC_LOG", dir / L"source.log"};
    ts::EventRecorder events;
    fw::ComPtr<IKavCsClass> cls;
    fw::ComPtr<IKavCsConverter> converter;
    fw::ComPtr<IKavCsPlayer> player;
    fw::ComPtr<IKavCsTrackControl> tracks;

    void SetUp() override
    {
        ASSERT_TRUE(drive.Mapped());
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(drive.AddTrack(kTrackMs / 1000.0));
        }
        cls = cdtest::PluginClass();
        ASSERT_TRUE(cls);
        ASSERT_EQ(S_OK, cls->GetConverter(&IID_IKavCsMedia, cdtest::CdSource(drive.Drive()).Get(), &IID_IKavCsMedia,
                                          cdtest::SoundDevice().Get(), &IID_IKavCsConverter, converter.PutVoid()));
        ASSERT_EQ(S_OK, converter.As(IID_IKavCsPlayer, player));
        ASSERT_EQ(S_OK, converter.As(IID_IKavCsTrackControl, tracks));
        ASSERT_EQ(S_OK, converter->SetConverterCallback(&IID_IKavCsConverterCallback, &events));
    }
    void TearDown() override
    {
        if (converter) {
            converter->CloseConverter();
        }
    }
    LONG State()
    {
        LONG state = 0;
        EXPECT_EQ(S_OK, player->GetState(&state));
        return state;
    }
    LONGLONG Position()
    {
        LONGLONG position = -1;
        EXPECT_EQ(S_OK, player->GetPosition(&position));
        return position;
    }
};

} // namespace

TEST_F(DsPlayer, StartsStoppedAndOpensTheDisc)
{
    EXPECT_EQ(kavcs::kStateStopped, State());
    LONG mode = 0;
    ASSERT_EQ(S_OK, tracks->GetPlayMode(&mode));
    EXPECT_EQ(1, mode);
    LONG play = 0, skip = 0;
    ASSERT_EQ(S_OK, player->GetScanRate(&play, &skip));
    EXPECT_EQ(1500, play);
    EXPECT_EQ(5000, skip);
    EXPECT_EQ(E_FAIL, player->Play()); // no graph before the open

    ASSERT_EQ(S_OK, converter->OpenConverter(0));
    LONG count = 0;
    ASSERT_EQ(S_OK, tracks->GetTrackCount(&count));
    EXPECT_EQ(3, count);
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, player->GetDuration(&duration));
    EXPECT_EQ(kTrackMs, duration);
    for (LONG bad : {99L, -1L}) {
        EXPECT_EQ(E_INVALIDARG, tracks->SelectTrack(bad)) << bad;
    }
    EXPECT_EQ(E_INVALIDARG, player->Seek(kTrackMs));
    // 500 ms before the end of a track with a successor lands 1.5 s before that end.
    ASSERT_EQ(S_OK, player->Seek(kTrackMs - 500));
    EXPECT_EQ(kTrackMs - 1500, Position());
    EXPECT_EQ(S_FALSE, tracks->PreviousTrack());
    LONG order[] = {2, 1};
    ASSERT_EQ(S_OK, tracks->SetTrackOrder(2, order));
    // Track 1 is not in the order: the previous entry is the order's last.
    ASSERT_EQ(S_OK, tracks->PreviousTrack());
    LONG selected = -1;
    ASSERT_EQ(S_OK, tracks->GetCurrentTrack(&selected));
    EXPECT_EQ(1, selected);
    ASSERT_EQ(S_OK, tracks->SetTrackOrder(0, nullptr));
    ASSERT_EQ(S_OK, tracks->SelectTrack(2));
    ASSERT_EQ(S_OK, tracks->PreviousTrack());
    LONG current = -1;
    ASSERT_EQ(S_OK, tracks->GetCurrentTrack(&current));
    EXPECT_EQ(1, current);
    EXPECT_EQ(E_INVALIDARG, tracks->SetPlayRange(0, 2));
    EXPECT_EQ(E_INVALIDARG, tracks->SetPlayMode(3));
}

TEST_F(DsPlayer, PlaysOnIntoTheNextTrackOfACustomOrder)
{
    ASSERT_EQ(S_OK, converter->OpenConverter(0));
    LONG order[] = {0, 2};
    ASSERT_EQ(S_OK, tracks->SetTrackOrder(2, order));
    ASSERT_EQ(S_OK, tracks->SelectTrack(0));
    ASSERT_EQ(S_OK, player->Seek(kTrackMs - 1500));
    ASSERT_EQ(S_OK, player->Play());
    EXPECT_EQ(kavcs::kStatePlaying, State());
    // Track 1 ends: the order goes on with track 3, skipping track 2.
    ASSERT_TRUE(PumpUntil([&] { return events.Has(kavcs::kEventItemEnded); }, 10000));
    LONG current = -1;
    ASSERT_EQ(S_OK, tracks->GetCurrentTrack(&current));
    EXPECT_EQ(2, current);
    // Only the events the framework defines: the track change, and no state event for the start or the advance.
    auto all = events.Events();
    EXPECT_EQ(kavcs::kEventItemEnded, all.front().event);
    EXPECT_EQ(kavcs::kStatePlaying, all.front().state);
    EXPECT_EQ(L"cd-key", all.front().key);
    EXPECT_FALSE(events.Has(kavcs::kEventStateChange));
    // The last entry of the order ends the play.
    ASSERT_EQ(S_OK, player->Seek(kTrackMs - 1500));
    ASSERT_TRUE(PumpUntil([&] { return events.Has(kavcs::kEventOrderEnded); }, 10000));
    EXPECT_EQ(kavcs::kStateStopped, State());
}

TEST_F(DsPlayer, ScansWhilePausedAndResumesThem)
{
    ASSERT_EQ(S_OK, converter->OpenConverter(0));
    ASSERT_EQ(S_OK, tracks->SelectTrack(1));
    ASSERT_EQ(S_OK, player->Play());
    ASSERT_EQ(S_OK, player->Pause(1));
    ASSERT_EQ(S_OK, player->FastForward());
    EXPECT_EQ(kavcs::kStateFastForward, State());
    ASSERT_EQ(S_OK, player->Rewind()); // ignored while the paused forward scan runs
    EXPECT_EQ(kavcs::kStateFastForward, State());

    // A forward scan paused and resumed goes on scanning.
    ASSERT_EQ(S_OK, player->StopScan());
    ASSERT_EQ(S_OK, player->FastForward());
    EXPECT_EQ(kavcs::kStateFastForward, State());
    ASSERT_EQ(S_OK, player->Pause(1));
    EXPECT_EQ(kavcs::kStatePaused, State());
    ASSERT_EQ(S_OK, player->Pause(0));
    EXPECT_EQ(kavcs::kStateFastForward, State());
    ASSERT_EQ(S_OK, player->StopScan());
    EXPECT_EQ(kavcs::kStatePlaying, State());
}

TEST_F(DsPlayer, AStopEndsAScan)
{
    ASSERT_EQ(S_OK, converter->OpenConverter(0));
    ASSERT_EQ(S_OK, tracks->SelectTrack(1));
    ASSERT_EQ(S_OK, player->Play());
    ASSERT_EQ(S_OK, player->Rewind());
    auto scansEnded = [&] {
        auto lines = ReadLogLines(dir / L"source.log");
        return std::count(lines.begin(), lines.end(), std::wstring(L"scan-mode 0"));
    };
    const auto before = scansEnded();
    ASSERT_EQ(S_OK, player->Stop());
    EXPECT_EQ(kavcs::kStateStopped, State());
    EXPECT_EQ(before + 1, scansEnded()); // the source is told that the scan is over
}

TEST_F(DsPlayer, ABackwardScanStopsAtTheTrackStart)
{
    ASSERT_EQ(S_OK, converter->OpenConverter(0));
    ASSERT_EQ(S_OK, tracks->SelectTrack(2));
    ASSERT_EQ(S_OK, player->Seek(1000));
    ASSERT_EQ(S_OK, player->SetScanRate(100, 1000));
    ASSERT_EQ(S_OK, player->Play());
    ASSERT_EQ(S_OK, player->Rewind());
    EXPECT_EQ(kavcs::kStateRewind, State());
    ASSERT_TRUE(PumpUntil([&] { return events.Has(kavcs::kEventNextOutput); }, 5000));
    for (const ts::ConverterEvent& e : events.Events()) {
        if (e.event == kavcs::kEventNextOutput) {
            EXPECT_EQ(1, e.data); // the track before track 3 in the disc order
            EXPECT_EQ(kavcs::kStateRewind, e.state);
        }
    }
    EXPECT_EQ(kavcs::kStateStopped, State());
}

TEST_F(DsPlayer, AnEjectedDiscStopsThePlayer)
{
    ASSERT_EQ(S_OK, converter->OpenConverter(0));
    ASSERT_EQ(S_OK, player->Play());
    ASSERT_TRUE(PumpUntil([&] { return Position() > 300; }, 5000));
    // The source finds the disc gone at its next read: the player stops, tells it, and goes back to track 1.
    ASSERT_TRUE(drive.Eject());
    ASSERT_TRUE(PumpUntil([&] { return events.Has(kavcs::kEventItemEnded); }, 10000));
    EXPECT_EQ(kavcs::kStateStopped, State());
    // The eject's events: the state event, then the return to track 1, both stopped.
    auto all = events.Events();
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ(kavcs::kEventStateChange, all[0].event);
    EXPECT_EQ(kavcs::kStateStopped, all[0].state);
    EXPECT_EQ(kavcs::kEventItemEnded, all[1].event);
    EXPECT_EQ(kavcs::kStateStopped, all[1].state);
    // An open without the disc refuses the drive; with it back, the player opens again.
    EXPECT_EQ(E_INVALIDARG, converter->OpenConverter(0));
    ASSERT_TRUE(drive.Insert());
    EXPECT_EQ(S_OK, converter->OpenConverter(0));
}

TEST_F(DsPlayer, ADriveObjectsResetLeavesThePlayerHearingTheDisc)
{
    // A drive check's sink is the shared source's first; the player's replaces it. The drive object's reset
    // must not take the player's away: the player still hears the disc go.
    fw::ComPtr<IKavCsCdObject> cd = cdtest::DriveObject(cls.Get(), drive.Drive());
    ASSERT_TRUE(cd);
    ASSERT_EQ(S_OK, cd->SetCheckDriveCallbackFunction(nullptr, nullptr));
    ASSERT_EQ(S_OK, converter->OpenConverter(0));
    ASSERT_EQ(S_OK, cd->SelectDrive(-1));
    ASSERT_EQ(S_OK, player->Play());
    ASSERT_TRUE(PumpUntil([&] { return Position() > 300; }, 5000));
    ASSERT_TRUE(drive.Eject());
    EXPECT_TRUE(PumpUntil([&] { return events.Has(kavcs::kEventItemEnded); }, 10000));
    EXPECT_TRUE(events.Has(kavcs::kEventStateChange));
    EXPECT_EQ(kavcs::kStateStopped, State());
}

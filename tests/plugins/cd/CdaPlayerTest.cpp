// The MCI CD player: the plug-in's front over ZelCdaPlay's ZelCdaPlayer, on a virtual disc that the cdaudio
// MCI fake plays on the clock.
#include "CdTestSupport.h"

#include "contracts/zelcdaplay/ZelCdaPlay.h"

#include <algorithm>

using namespace ts;

namespace {

constexpr wchar_t kDriveLetter = L'S';

struct MciPlayer : ::testing::Test {
    TempDir dir;
    VirtualCdDrive drive{kDriveLetter, dir / L"disc"};
    cdtest::CdAudioDriver driver;
    ScopedEnv log{L"CDAUDIO_FAKE_LOG", dir / L"mci.log"};
    ts::EventRecorder events;
    fw::ComPtr<IKavCsClass> cls;
    fw::ComPtr<IKavCsConverter> converter;
    fw::ComPtr<IKavCsPlayer> player;
    fw::ComPtr<IKavCsTrackControl> tracks;

    // 3 tracks: 2 s, 2 s and 1.5 s.
    virtual std::vector<double> TrackSeconds() const { return {2.0, 2.0, 1.5}; }

    void SetUp() override
    {
        ASSERT_TRUE(drive.Mapped());
        for (double seconds : TrackSeconds()) {
            ASSERT_TRUE(drive.AddTrack(seconds));
        }
        cls = cdtest::PluginClass();
        ASSERT_TRUE(cls);
        ASSERT_EQ(S_OK,
                  cls->GetConverter(&IID_IKavCsMedia, cdtest::CdSource(drive.Drive(), true).Get(), &IID_IKavCsMedia,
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
    std::vector<std::wstring> Log() { return ReadLogLines(dir / L"mci.log"); }
};

// A first track long enough for a scan to take several steps inside it.
struct MciPlayerLongTrack : MciPlayer {
    std::vector<double> TrackSeconds() const override { return {12.0, 2.0}; }
};

size_t CountOf(const std::vector<ts::ConverterEvent>& events, LONG event)
{
    return size_t(
        std::count_if(events.begin(), events.end(), [&](const ts::ConverterEvent& e) { return e.event == event; }));
}

bool Contains(const std::vector<std::wstring>& lines, const std::wstring& line)
{
    for (const std::wstring& l : lines) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST_F(MciPlayer, OpensTheDriveAndPlaysTheChosenTrack)
{
    EXPECT_EQ(kavcs::kStateStopped, State());
    LONG count = 0;
    EXPECT_EQ(E_FAIL, tracks->GetTrackCount(&count)); // not open yet
    ASSERT_EQ(S_OK, converter->OpenConverter(0));
    EXPECT_TRUE(Contains(Log(), L"open S:"));
    ASSERT_EQ(S_OK, tracks->GetTrackCount(&count));
    EXPECT_EQ(3, count);
    EXPECT_EQ(KAVCS_E_UNSUPPORTED, player->GetScanRate(&count, &count));

    ASSERT_EQ(S_OK, tracks->SelectTrack(1));
    EXPECT_EQ(kavcs::kStatePlaying, State());
    EXPECT_TRUE(Contains(Log(), L"play 2000 5500"));
    LONG current = -1;
    ASSERT_EQ(S_OK, tracks->GetCurrentTrack(&current));
    EXPECT_EQ(1, current);
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, player->GetDuration(&duration));
    EXPECT_EQ(2000, duration);
    LONGLONG position = -1;
    ASSERT_EQ(S_OK, player->GetPosition(&position));
    // The player waits for the drive to spin up after a start from a stop; the fake's clock runs meanwhile.
    EXPECT_GT(position, 0);

    ASSERT_EQ(S_OK, player->Pause(1));
    EXPECT_EQ(kavcs::kStatePaused, State());
    ASSERT_EQ(S_OK, player->Pause(0));
    EXPECT_EQ(kavcs::kStatePlaying, State());
    ASSERT_EQ(S_OK, player->Stop());
    EXPECT_EQ(kavcs::kStateStopped, State());
    EXPECT_TRUE(Contains(Log(), L"stop"));
}

TEST_F(MciPlayer, FastForwardStepsByHalfTheSkipAndStopsOnTheLastTrack)
{
    ASSERT_EQ(S_OK, converter->OpenConverter(0));
    ASSERT_EQ(S_OK, tracks->SelectTrack(0));
    ASSERT_EQ(S_OK, player->SetScanRate(1000, 6000));
    ASSERT_EQ(S_OK, player->FastForward());
    EXPECT_EQ(kavcs::kStateFastForward, State());
    // One step of 3000 ms lands past track 1's last 2 s: held 1 s before its end.
    PumpUntil([] { return false; }, 600);
    LONGLONG position = 0;
    ASSERT_EQ(S_OK, player->GetPosition(&position));
    EXPECT_EQ(1000, position);
    ASSERT_EQ(S_OK, player->StopScan());
    EXPECT_EQ(kavcs::kStatePlaying, State());

    // On the last track a step to its end stops the player.
    ASSERT_EQ(S_OK, tracks->SelectTrack(2));
    ASSERT_EQ(S_OK, player->FastForward());
    ASSERT_TRUE(PumpUntil([&] { return State() == kavcs::kStateStopped; }, 3000));
}

TEST_F(MciPlayer, PlayingToTheEndSendsTheEndEvent)
{
    ASSERT_EQ(S_OK, converter->OpenConverter(0));
    ASSERT_EQ(S_OK, tracks->SelectTrack(2));
    // 1.5 s of play after the 3 s spin-up wait of a start from a stop.
    ASSERT_TRUE(PumpUntil([&] { return events.Has(kavcs::kEventOrderEnded); }, 8000));
    EXPECT_EQ(kavcs::kStateStopped, State());
    for (const ts::ConverterEvent& e : events.Events()) {
        if (e.event == kavcs::kEventOrderEnded) {
            EXPECT_EQ(L"cd-key", e.key);
            EXPECT_EQ(kavcs::kStateStopped, e.state);
        }
    }
}

TEST_F(MciPlayerLongTrack, AFastForwardTakesOverFromARewind)
{
    ASSERT_EQ(S_OK, converter->OpenConverter(0));
    ASSERT_EQ(S_OK, tracks->SelectTrack(0));
    ASSERT_EQ(S_OK, player->SetScanRate(1000, 1000)); // steps of 500 ms
    ASSERT_EQ(S_OK, player->Rewind());
    ASSERT_EQ(S_OK, player->FastForward());
    EXPECT_EQ(kavcs::kStateFastForward, State());
    // Each step goes 500 ms on from the paused position; a rewind still stepping beside it would pull the
    // position back or make the steps twice as long.
    const LONGLONG from = Position();
    std::vector<LONGLONG> seen;
    PumpUntil(
        [&] {
            LONGLONG now = Position();
            if (now != (seen.empty() ? from : seen.back())) {
                seen.push_back(now);
            }
            return seen.size() >= 3;
        },
        5000);
    EXPECT_EQ((std::vector<LONGLONG>{from + 500, from + 1000, from + 1500}), seen);
}

TEST_F(MciPlayer, ACustomOrderPlaysOnIntoItsNextEntryAndTellsItsEnd)
{
    ASSERT_EQ(S_OK, converter->OpenConverter(0));
    LONG order[] = {1, 0};
    ASSERT_EQ(S_OK, tracks->SetTrackOrder(2, order));
    ASSERT_EQ(S_OK, tracks->SelectTrack(1));
    // 800 ms before the end of track 2: the track monitor finds the end near and plays the order's next entry.
    ASSERT_EQ(S_OK, player->Pause(1));
    ASSERT_EQ(S_OK, player->Seek(1200));
    ASSERT_EQ(S_OK, player->Pause(0));
    ASSERT_TRUE(Contains(Log(), L"play 3200 5500"));
    ASSERT_TRUE(PumpUntil([&] { return Contains(Log(), L"play 0 5500"); }, 5000));
    // Track 1 was the order's last entry: when it ends event 8 tells it, while the disc plays on.
    const size_t before = CountOf(events.Events(), kavcs::kEventItemEnded);
    EXPECT_TRUE(PumpUntil([&] { return CountOf(events.Events(), kavcs::kEventItemEnded) > before; }, 5000));
    // Every track change comes while the player plays.
    for (const ts::ConverterEvent& e : events.Events()) {
        if (e.event == kavcs::kEventItemEnded) {
            EXPECT_EQ(kavcs::kStatePlaying, e.state);
        }
    }
}

TEST_F(MciPlayer, ACustomOrderRefusesARangeAndAnOrderInDiscOrderIsNone)
{
    ASSERT_EQ(S_OK, converter->OpenConverter(0));
    LONG order[] = {2, 0};
    ASSERT_EQ(S_OK, tracks->SetTrackOrder(2, order));
    LONG mode = 0;
    ASSERT_EQ(S_OK, tracks->GetPlayMode(&mode));
    EXPECT_EQ(8, mode);
    EXPECT_EQ(static_cast<HRESULT>(0x80041201), tracks->SetPlayRange(1, 2));
    LONG same[] = {0, 1, 2};
    ASSERT_EQ(S_OK, tracks->SetTrackOrder(3, same));
    ASSERT_EQ(S_OK, tracks->GetPlayMode(&mode));
    EXPECT_EQ(1, mode);
    EXPECT_EQ(S_OK, tracks->SetPlayRange(1, 2));
}

TEST(MciPlayerFront, NeedsItsComponent)
{
    cdtest::CdAudioDriver driver;
    // A copy of the plug-in in a folder of its own, where no ZelCdaPlay.dll lies beside it: the front cannot be
    // made, and the class refuses the converter.
    TempDir alone;
    const std::wstring copy = alone / cdplugin::kFileName;
    ASSERT_TRUE(::CopyFileW(cdtest::BesideProgram(cdplugin::kFileName).c_str(), copy.c_str(), TRUE));
    ASSERT_FALSE(Exists(alone / L"ZelCdaPlay.dll"));
    fw::ComPtr<IKavCsClass> lone;
    ASSERT_EQ(S_OK, CreateInstanceFromDll(copy.c_str(), cdplugin::kClsidClass, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IKavCsClass, lone.PutVoid()));
    fw::ComPtr<IKavCsConverter> none;
    EXPECT_EQ(E_FAIL, lone->GetConverter(&IID_IKavCsMedia, cdtest::CdSource(-1, true).Get(), &IID_IKavCsMedia,
                                         cdtest::SoundDevice().Get(), &IID_IKavCsConverter, none.PutVoid()));
    EXPECT_FALSE(none);

    // Beside the program it lies: a source without a drive opens drive A:, which has no disc, so the component
    // stays closed and answers S_OK.
    fw::ComPtr<IKavCsClass> cls = cdtest::PluginClass();
    fw::ComPtr<IKavCsConverter> converter;
    ASSERT_EQ(S_OK, cls->GetConverter(&IID_IKavCsMedia, cdtest::CdSource(-1, true).Get(), &IID_IKavCsMedia,
                                      cdtest::SoundDevice().Get(), &IID_IKavCsConverter, converter.PutVoid()));
    EXPECT_EQ(S_OK, converter->SetConverterCallback(&IID_IKavCsConverterCallback, nullptr));
    EXPECT_EQ(S_OK, converter->OpenConverter(0));
    fw::ComPtr<IKavCsTrackControl> tracks;
    ASSERT_EQ(S_OK, converter.As(IID_IKavCsTrackControl, tracks));
    LONG count = 0;
    EXPECT_EQ(E_FAIL, tracks->GetTrackCount(&count));
}

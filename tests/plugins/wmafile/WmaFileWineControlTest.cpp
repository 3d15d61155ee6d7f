// The WMA plug-in on Wine's own media player control, in the shared prefix where Wine's control is the one
// registered. Wine's control is hosted, advised and plays what its DirectShow graph decodes (here a PCM WAVE
// stream in a ".wma" file, as Wine's GStreamer here has no ASF demuxer or WMA decoder), and reports the end
// of the file. Much of its surface answers E_NOTIMPL: the assertions below name what it lacks, so that a
// Wine that gains it shows up here.
#include "tests/support/AsfFixture.h"
#include "tests/support/TestSupport.h"
#include "WmaTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using wmatest::Descriptor;
using wmatest::EventRecorder;

// A player of the plug-in on the file, with `events` as its callback, opened on Wine's control.
void OpenPlayer(const std::wstring& path, const wchar_t* key, EventRecorder& events, fw::ComPtr<IKavCsPlayer>& player,
                fw::ComPtr<IKavCsConverter>& converter)
{
    fw::ComPtr<IKavCsClass> pluginClass = wmatest::PluginClass();
    ASSERT_TRUE(pluginClass);
    fw::ComPtr<IKavCsMedia> source = Descriptor(kavcs::kKindFile, path, key);
    fw::ComPtr<IKavCsMedia> destination = Descriptor(kavcs::kKindSoundDevice);
    ASSERT_EQ(S_OK, pluginClass->GetConverter(&IID_IKavCsMedia, source.Get(), &IID_IKavCsMedia, destination.Get(),
                                              &IID_IKavCsPlayer, player.PutVoid()));
    ASSERT_EQ(S_OK, player.As(IID_IKavCsConverter, converter));
    ASSERT_EQ(S_OK, converter->SetConverterCallback(&IID_IKavCsConverterCallback, &events));
    // Hosted in the plug-in's "AtlAxWin71" window and advised on the dispinterface (Wine's control has no
    // IWMPEvents connection point).
    ASSERT_EQ(S_OK, converter->OpenConverter(0));
}

TEST(WmaFileWineControl, PlaysToTheEndThroughWinesControlAndShowsWhatItLacks)
{
    fw::ScopedCoInit com;
    ts::TempDir dir;
    const std::wstring path = dir / L"tone.wma";
    ASSERT_TRUE(ts::WriteFileBytes(path, ts::ToneWavBytes(22050, 2, 1.0)));
    EventRecorder events;
    fw::ComPtr<IKavCsPlayer> player;
    fw::ComPtr<IKavCsConverter> converter;
    ASSERT_NO_FATAL_FAILURE(OpenPlayer(path, L"tone", events, player, converter));

    ASSERT_EQ(S_OK, player->Play());
    ASSERT_TRUE(ts::PumpUntil([&] { return !events.Events().empty(); }, 20000))
        << "Wine's control did not report the end of the file";
    ASSERT_EQ(1u, events.Count());
    EXPECT_EQ(L"tone", events.Events()[0].key);
    EXPECT_EQ(8, events.Events()[0].event);
    EXPECT_EQ(2, events.Events()[0].state);
    LONGLONG position = -1;
    EXPECT_EQ(S_OK, player->GetPosition(&position));
    EXPECT_GE(position, 0);
    EXPECT_EQ(S_OK, player->Seek(0));
    EXPECT_EQ(S_OK, player->Stop());

    // What Wine's control does not implement (E_NOTIMPL from the control, returned as it is).
    LONG state = 0;
    LONGLONG duration = 0;
    double rate = 0;
    const std::pair<const char*, HRESULT> missing[] = {
        {"play state (GetState)", player->GetState(&state)},
        {"the current item (GetDuration)", player->GetDuration(&duration)},
        {"pause (Pause)", player->Pause(1)},
        {"scan forward (FastForward)", player->FastForward()},
        {"scan backward (Rewind)", player->Rewind()},
        {"the rate (SetRate)", player->SetRate(2.0)},
        {"the rate (GetRate)", player->GetRate(&rate)},
        {"the rate (StopScan)", player->StopScan()},
    };
    for (const auto& call : missing) {
        EXPECT_EQ(E_NOTIMPL, call.second) << call.first;
    }
    EXPECT_EQ(S_OK, converter->CloseConverter());
}

// Files that pass the container check but that Wine's control cannot decode here (an ASF file: no ASF demuxer;
// a WAVE file of an unknown format): every call the music controller makes on a player answers, nothing
// faults, and no end is reported (the list does not move on by itself, as the plug-in's contract has it).
TEST(WmaFileWineControl, FilesItCannotDecodeFailWithoutAFault)
{
    fw::ScopedCoInit com;
    ts::TempDir dir;
    std::string wave = ts::ToneWavBytes(8000, 1, 0.5);
    wave[20] = '\x7B'; // the format tag of no codec
    wave[21] = '\x7B';
    const std::pair<const wchar_t*, std::string> files[] = {
        {L"real.wma", asffixture::Build(asffixture::Spec())},
        {L"unknown.wma", wave},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(ts::Utf8(file.first));
        const std::wstring path = dir / file.first;
        ASSERT_TRUE(ts::WriteFileBytes(path, file.second));
        EventRecorder events;
        fw::ComPtr<IKavCsPlayer> player;
        fw::ComPtr<IKavCsConverter> converter;
        ASSERT_NO_FATAL_FAILURE(OpenPlayer(path, L"key", events, player, converter));
        LONG state = 0;
        LONGLONG position = 0;
        LONGLONG duration = 0;
        // Wine's control answers the play (it reports a failure to decode nowhere), then the calls a player
        // gets while it is shown and when it is closed.
        for (int round = 0; round < 2; ++round) {
            (void)player->GetState(&state);
            EXPECT_EQ(S_OK, player->Play());
            ts::PumpUntil([] { return false; }, 300);
            (void)player->GetState(&state);
            (void)player->GetPosition(&position);
            (void)player->GetDuration(&duration);
            (void)player->Seek(1000);
            (void)player->Pause(1);
            (void)player->Stop();
        }
        ts::PumpUntil([] { return false; }, 300);
        EXPECT_TRUE(events.Events().empty());
        EXPECT_EQ(S_OK, converter->CloseConverter());
    }
}

} // namespace

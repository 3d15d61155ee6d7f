// The music controller against the stand-in framework, which really plays the WAV files made here.
#include "music/KavCsMusicController.h"

#include "tests/support/MusicTestSupport.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TestSupport.h"
#include "music/MusicModule.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Counts the tracks that the controller reports played.
struct CountingController : CKavCsMusicController {
    // Atomic, so reports that arrive on another thread can be counted while the test polls the
    // value without a lock.
    std::atomic<int> played{0};
    void OnTrackPlayed() override { ++played; }
};

class MusicPlayback : public testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp skips the test body, so no test runs without COM, GDI+ or an
        // initialised controller.
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        ASSERT_TRUE(m_gdiplus.Ok());
        ::SetEnvironmentVariableW(L"KAVCS_STANDIN_RENDERER", L"null");
        ASSERT_EQ(S_OK, m_controller.Init(&m_module));
    }

    // Counts over everything recorded since the fixture was built. Nothing clears the record, so a
    // test that plays several files has to compare with an earlier count.
    size_t Count(WPARAM code) const
    {
        size_t n = 0;
        for (const auto& m : m_recorder.Messages()) {
            n += m.first == code ? 1 : 0;
        }
        return n;
    }

    // Members are destroyed in reverse order: the controller goes before the module whose address
    // Init received, and COM and GDI+ end last.
    fw::ScopedCoInit m_com;
    mt::GdiplusSession m_gdiplus;
    mt::MusicStatusKeeper m_status;
    ts::TempDir m_dir;
    ts::CommonMessageRecorder m_recorder;
    ts::RecordingHost m_host{m_recorder.Window()};
    CMusicModule m_module{m_host};
    CountingController m_controller;
};

TEST_F(MusicPlayback, ATrackPlayedToItsEndIsCapturedWholeAndEndsOnce)
{
    struct Case {
        const char* name;
        int channels;
        int bits;
    };
    const Case cases[] = {{"stereo 16-bit", 2, 16}, {"mono 16-bit", 1, 16}, {"mono 8-bit", 1, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring file = m_dir / (ts::Wide(c.name) + L".wav");
        ASSERT_TRUE(mt::WriteToneWav(file, c.channels, c.bits, 44100, 2.0, 1000.0));
        // Taken before PlayFile, because the messages of earlier cases are still in the record.
        const size_t before = Count(WP_MUSIC_CONVERTER);
        ASSERT_EQ(S_OK, m_controller.PlayFile(file));
        EXPECT_TRUE(m_controller.HasGrabber());
        ASSERT_EQ(S_OK, m_controller.Play());
        // This wait ends at the first new message. The exact count is checked only after the
        // player has stopped, when a second one would show.
        ASSERT_TRUE(ts::WaitUntil([&] { return Count(WP_MUSIC_CONVERTER) > before; }, 30000));
        // The stand-in stops itself at the end; a sentinel through the same window shows nothing else came.
        ASSERT_TRUE(ts::WaitUntil([&] { return m_controller.IsStopped(); }, 10000));
        EXPECT_EQ(before + 1, Count(WP_MUSIC_CONVERTER));
        // Reading with exchange also resets the counter, so each case starts from zero.
        EXPECT_EQ(1, m_controller.played.exchange(0)) << "the file counts as one track played";

        // The clock sums each buffer's rounded duration, so the trim may take off a sample or two.
        m_controller.TrimToPlayback(0);
        // Two seconds at 44100 Hz are 88200 frames, whatever the channel count. The tolerance of
        // 2205 frames is 50 ms.
        const size_t frames = m_controller.BufferedSamples();
        EXPECT_NEAR(88200.0, static_cast<double>(frames), 2205.0);
        EXPECT_EQ(c.channels, m_controller.Channels());
        const double* left = nullptr;
        const double* right = nullptr;
        // Both pointers are used only before Unlock. A mono file leaves the right one null.
        ASSERT_TRUE(m_controller.GetSamples(left, right, static_cast<int>(frames)));
        EXPECT_EQ(c.channels == 2, right != nullptr);
        int crossings = 0;
        for (size_t i = 1; i < frames; ++i) {
            // Zero counts as not negative, so -0.1, 0, 0.1 is one crossing, not two. With all
            // 88200 frames the expected total is 4000.
            crossings += (left[i - 1] < 0) != (left[i] < 0) ? 1 : 0;
        }
        m_controller.Unlock();
        // A 1 kHz tone crosses zero 2,000 times a second.
        EXPECT_NEAR(2000.0 * frames / 44100.0, crossings, 40.0);
        m_controller.ClosePlayer();
    }
}

TEST_F(MusicPlayback, PauseAndStopOfARealPlayerWriteTheStatus)
{
    const std::wstring file = m_dir / L"long.wav";
    ASSERT_TRUE(mt::WriteToneWav(file, 2, 16, 44100, 10.0, 440.0));
    // A missing file fails without spoiling the controller: the next PlayFile must still succeed.
    EXPECT_EQ(E_FAIL, m_controller.PlayFile(m_dir / L"missing.wav"));
    ASSERT_EQ(S_OK, m_controller.PlayFile(file));
    ASSERT_EQ(S_OK, m_controller.Play());
    EXPECT_EQ(1u, mt::MusicStatusKeeper::Read());
    ASSERT_EQ(S_OK, m_controller.Pause(true));
    EXPECT_EQ(3u, mt::MusicStatusKeeper::Read());
    EXPECT_TRUE(m_controller.IsPaused());
    ASSERT_EQ(S_OK, m_controller.Seek(3000));
    ASSERT_EQ(S_OK, m_controller.Rewind());
    // Rewinding from 3000 must report position 1, not 0.
    EXPECT_NE(std::wstring::npos, m_controller.GetStatusAttributes().find(L"position=\"1\""));
    // Only 500 ms of the 10000 ms file remain here. The result of FastForward is ignored; the
    // duration must still read whole.
    ASSERT_EQ(S_OK, m_controller.Seek(9500));
    (void)m_controller.FastForward();
    EXPECT_NE(std::wstring::npos, m_controller.GetStatusAttributes().find(L"duration=\"10000\""));
    ASSERT_EQ(S_OK, m_controller.Stop());
    EXPECT_EQ(2u, mt::MusicStatusKeeper::Read());
    // The pause and the seeks played no further track.
    EXPECT_TRUE(ts::WaitUntil([&] { return m_controller.played.load() > 0; }, 10000));
    EXPECT_EQ(1, m_controller.played.load());
}

TEST_F(MusicPlayback, APictureBesideTheTrackBecomesA256WideJpeg)
{
    const std::wstring track = m_dir / L"song.wav";
    ASSERT_TRUE(mt::WriteToneWav(track, 2, 16, 44100, 0.2, 0));
    // The target is given without an extension: the picture is looked for at .jpg, and neither it
    // nor a .tmp file may remain after a failure.
    EXPECT_EQ(KAVCS_E_UNSUPPORTED, m_controller.SaveAlbumArt(track, m_dir / L"none"));
    EXPECT_FALSE(ts::Exists(m_dir / L"none.jpg"));
    EXPECT_FALSE(ts::Exists(m_dir / L"none.tmp"));
    // The picture is found by the track's base name, and its 600 pixels must shrink to 256.
    ASSERT_FALSE(mt::MakePng(m_dir / L"song.jpg", 600, 600).empty());
    ASSERT_EQ(S_OK, m_controller.SaveAlbumArt(track, m_dir / L"cache"));
    EXPECT_EQ(256, mt::JpegWidth(m_dir / L"cache.jpg"));
    EXPECT_FALSE(ts::Exists(m_dir / L"cache.tmp"));
}

} // namespace

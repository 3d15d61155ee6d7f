// The capture buffer's arithmetic with buffers made here: the frames each format gives, reads that stay inside
// the data, the trim to the playback position and the capture clock between threads.
#include "music/WaveData.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

class TestWave : public CWaveData {
public:
    std::int64_t position = 0;
    bool capturing = true;
    bool playing = false;
    std::int64_t GetCurrentPosition() override { return position; }
    bool IsCapturing() override { return capturing; }
    bool IsPlaying() override { return playing; }

    std::vector<double> Left(int count)
    {
        const double* left = nullptr;
        const double* right = nullptr;
        std::vector<double> out;
        if (GetSamples(left, right, count)) {
            out.assign(left, left + count);
            Unlock();
        }
        return out;
    }
    std::vector<double> Right(int count)
    {
        const double* left = nullptr;
        const double* right = nullptr;
        std::vector<double> out;
        if (GetSamples(left, right, count)) {
            if (right) {
                out.assign(right, right + count);
            }
            Unlock();
        }
        return out;
    }
};

// Bytes that end exactly where a no-access page begins: a read past the data faults at once.
class GuardedBytes {
public:
    explicit GuardedBytes(const std::vector<unsigned char>& bytes)
    {
        m_base = static_cast<unsigned char*>(::VirtualAlloc(nullptr, 2 * kPage, MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        ::VirtualProtect(m_base + kPage, kPage, PAGE_NOACCESS, &old);
        m_data = m_base + kPage - bytes.size();
        std::memcpy(m_data, bytes.data(), bytes.size());
    }
    ~GuardedBytes() { ::VirtualFree(m_base, 0, MEM_RELEASE); }
    const unsigned char* Data() const { return m_data; }

private:
    static constexpr std::size_t kPage = 4096;
    unsigned char* m_base = nullptr;
    unsigned char* m_data = nullptr;
};

std::vector<unsigned char> Le16(std::initializer_list<int> values)
{
    std::vector<unsigned char> bytes;
    for (int v : values) {
        bytes.push_back(static_cast<unsigned char>(v & 0xFF));
        bytes.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
    }
    return bytes;
}

TEST(WaveData, EachFormatGivesItsWholeFramesAndReadsNothingPastTheData)
{
    struct Case {
        const char* name;
        unsigned channels;
        unsigned blockAlign;
        std::vector<unsigned char> bytes;
        std::vector<double> left;
        std::vector<double> right;
    };
    const Case cases[] = {
        {"stereo 16-bit", 2, 4, Le16({32767, -32767, 0, 16384}), {1.0, 0.0}, {-1.0, 16384 / 32767.0}},
        {"mono 16-bit", 1, 2, Le16({-32767, 32767, 0}), {-1.0, 1.0, 0.0}, {}},
        // 8-bit samples are one unsigned byte each: reading them as 16-bit would take twice the data.
        {"stereo 8-bit", 2, 2, {255, 1, 128, 128, 0xC0, 0x40}, {1.0, 0.0, 64 / 127.0}, {-1.0, 0.0, -64 / 127.0}},
        {"mono 8-bit", 1, 1, {128, 255, 1}, {0.0, 1.0, -1.0}, {}},
        {"mono 24-bit", 1, 3, {0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x80}, {1.0, -1.0}, {}},
        {"stereo 32-bit", 2, 8, {0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00, 0x80}, {1.0}, {-1.0}},
        // A cut-off last frame is left out.
        {"stereo 16-bit, half a frame over",
         2,
         4,
         {0, 0x40, 0, 0xC0, 0x11, 0x22},
         {16384 / 32767.0},
         {-16384 / 32767.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWave wave;
        wave.SetFormat(c.channels, c.blockAlign, 44100);
        GuardedBytes data(c.bytes);
        wave.AddSamples(data.Data(), 10000000, c.bytes.size());
        ASSERT_EQ(c.left.size(), wave.BufferedSamples());
        EXPECT_EQ(static_cast<int>(c.channels), wave.Channels());
        const std::vector<double> left = wave.Left(static_cast<int>(c.left.size()));
        const std::vector<double> right = wave.Right(static_cast<int>(c.left.size()));
        ASSERT_EQ(c.left.size(), left.size());
        ASSERT_EQ(c.right.size(), right.size());
        for (std::size_t i = 0; i < left.size(); ++i) {
            EXPECT_NEAR(c.left[i], left[i], 1e-12) << "left " << i;
        }
        for (std::size_t i = 0; i < right.size(); ++i) {
            EXPECT_NEAR(c.right[i], right[i], 1e-12) << "right " << i;
        }
    }
}

TEST(WaveData, AFormatThatCannotBeReadCapturesNothing)
{
    struct Case {
        const char* name;
        unsigned channels;
        unsigned blockAlign;
    };
    // Without the check each of these divides by zero or reads past the data.
    const Case cases[] = {
        {"no channels", 0, 4},    {"no block alignment", 2, 0}, {"alignment below the channels", 2, 1},
        {"three channels", 3, 6}, {"five-byte samples", 2, 10}, {"nothing known", 0, 0},
    };
    const std::vector<unsigned char> bytes(64, 0x40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWave wave;
        wave.SetFormat(c.channels, c.blockAlign, 44100);
        GuardedBytes data(bytes);
        wave.AddSamples(data.Data(), 10000000, bytes.size());
        EXPECT_EQ(0u, wave.BufferedSamples());
        EXPECT_EQ(0, wave.Channels());
        EXPECT_FALSE(wave.NeedsFormat()); // the buffer was taken: the format is not read again until a reset
        wave.TrimToPlayback(0);
        EXPECT_TRUE(wave.Left(1).empty());
    }
}

TEST(WaveData, TheTrimKeepsTheSamplesFromThePlaybackPositionOn)
{
    // One second of a 44.1 kHz ramp captured; playback at various points of it.
    std::vector<unsigned char> bytes;
    for (int i = 0; i < 44100; ++i) {
        const auto v = Le16({i % 32768});
        bytes.insert(bytes.end(), v.begin(), v.end());
    }
    struct Case {
        const char* name;
        std::int64_t position;
        std::int64_t trackBase;
        std::size_t reserve;
        std::size_t kept;
    };
    const Case cases[] = {
        {"at the start nothing is passed", 0, 0, 0, 44100},
        {"half way", 5000000, 0, 0, 22050},
        {"a quarter before the end", 7500000, 0, 0, 11025},
        {"at the end: nothing ahead, nothing dropped", 10000000, 0, 0, 44100},
        {"behind the capture: kept until newer samples arrive", 12000000, 0, 0, 44100},
        {"a reserve that would need more than is there", 5000000, 0, 30000, 44100},
        {"a reserve that fits", 5000000, 0, 20000, 22050},
        {"a CD track that started 0.5 s into the clock", 2500000, 5000000, 0, 11025},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWave wave;
        wave.SetFormat(1, 2, 44100);
        wave.AddToTrackBase(c.trackBase);
        wave.AddSamples(bytes.data(), 10000000, bytes.size());
        wave.position = c.position;
        wave.TrimToPlayback(c.reserve);
        ASSERT_EQ(c.kept, wave.BufferedSamples());
        // What is kept is the newest part: its first sample is the one at the playback position.
        wave.capturing = c.reserve == 0;
        const std::vector<double> first = wave.Left(1);
        if (wave.capturing) {
            ASSERT_EQ(1u, first.size());
            EXPECT_NEAR(((44100 - c.kept) % 32768) / 32767.0, first[0], 1e-12);
        }
    }
}

TEST(WaveData, SamplesAreHandedOutOnlyWhileCapturingAndWhenEnoughAreThere)
{
    TestWave wave;
    wave.SetFormat(2, 4, 44100);
    const std::vector<unsigned char> bytes(4 * 100, 0);
    wave.AddSamples(bytes.data(), 100, bytes.size());

    const double* left = nullptr;
    const double* right = nullptr;
    EXPECT_TRUE(wave.GetSamples(left, right, 100));
    EXPECT_NE(nullptr, left);
    EXPECT_NE(nullptr, right);
    wave.Unlock();

    EXPECT_FALSE(wave.GetSamples(left, right, 101));
    EXPECT_EQ(nullptr, left);
    // A refusal leaves the buffer unlocked: the streaming thread can still add.
    std::thread adder([&] { wave.AddSamples(bytes.data(), 200, bytes.size()); });
    adder.join();
    EXPECT_EQ(200u, wave.BufferedSamples());

    wave.capturing = false;
    EXPECT_FALSE(wave.GetSamples(left, right, 1));

    TestWave mono;
    mono.SetFormat(1, 2, 44100);
    mono.AddSamples(bytes.data(), 100, bytes.size());
    EXPECT_TRUE(mono.GetSamples(left, right, 200));
    EXPECT_EQ(nullptr, right);
    mono.Unlock();

    wave.Reset();
    EXPECT_EQ(0u, wave.BufferedSamples());
    EXPECT_TRUE(wave.NeedsFormat());
}

// Frames of a 1 kHz tone at 0.4 of full scale from frame `first` on, the same on each channel, as 16-bit PCM.
std::vector<unsigned char> ToneFrames(std::uint32_t rate, unsigned channels, std::int64_t first, int frames)
{
    std::vector<unsigned char> bytes;
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(first + i) / rate;
        const int value = static_cast<int>(0.4 * 32767 * std::sin(2.0 * 3.14159265358979323846 * 1000.0 * t));
        for (unsigned c = 0; c < channels; ++c) {
            const auto v = Le16({value});
            bytes.insert(bytes.end(), v.begin(), v.end());
        }
    }
    return bytes;
}

TEST(WaveData, EveryTickWhilePlayingShowsTheSoundBetweenTheRenderersBuffers)
{
    // A sound device's renderer takes a buffer only when what it holds ahead of the sound being heard runs low,
    // then a few at once; the spectrum ticks every 50 ms. The cadences are those the demo board's trace showed.
    struct Case {
        const char* name;
        std::uint32_t rate;
        unsigned channels;
        int framesPerBuffer;
        int refillBelowMs; // the renderer takes buffers once less than this is ahead (negative: late)
        int refillToMs;    // and takes them until this much is ahead
    };
    const Case cases[] = {
        {"44.1 kHz stereo, 40 ms buffers taken up to 10 ms late", 44100, 2, 1764, -10, 130},
        {"22.05 kHz mono, 93 ms buffers taken 40 ms early", 22050, 1, 2048, 40, 190},
    };
    constexpr std::int64_t kUnitsPerMs = CWaveData::kUnitsPerMs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWave wave;
        wave.SetFormat(c.channels, 2 * c.channels, c.rate);
        wave.playing = true;
        CSpectrumAnalyzer analyzer;
        analyzer.AddTarget(L"_root.spectrum", 16, 0);
        std::int64_t frames = 0;
        std::string flat;
        int ticks = 0;
        for (int ms = 1; ms <= 3000; ++ms) {
            wave.position = ms * kUnitsPerMs;
            const auto aheadMs = [&] { return frames * 1000 / static_cast<std::int64_t>(c.rate) - ms; };
            if (aheadMs() < c.refillBelowMs) {
                while (aheadMs() < c.refillToMs) {
                    const std::vector<unsigned char> bytes = ToneFrames(c.rate, c.channels, frames, c.framesPerBuffer);
                    frames += c.framesPerBuffer;
                    wave.AddSamples(bytes.data(), frames * 10000000 / c.rate, bytes.size());
                }
            }
            if (ms % 50 != 0) {
                continue;
            }
            std::wstring text;
            analyzer.Pump(wave, [&](const std::wstring&, const std::wstring& posted) { text = posted; });
            const std::size_t at = text.find(L"<LoudVolume>");
            ASSERT_NE(std::wstring::npos, at);
            if (std::wcstod(text.c_str() + at + 12, nullptr) == 0.0) {
                flat += " " + std::to_string(ms);
            }
            ++ticks;
        }
        EXPECT_EQ(60, ticks);
        EXPECT_EQ("", flat) << "flat bars at these milliseconds while the tone played";
    }
}

TEST(WaveData, WhilePlayingTheNewestWindowStaysAndPausedOrStoppedPlaybackGetsNone)
{
    // One second of a 44.1 kHz ramp captured, and the playback position somewhere near its end.
    std::vector<unsigned char> bytes;
    for (int i = 0; i < 44100; ++i) {
        const auto v = Le16({i % 32768});
        bytes.insert(bytes.end(), v.begin(), v.end());
    }
    struct Case {
        const char* name;
        bool playing;
        bool capturing;
        std::int64_t position;
        bool handedOut;
    };
    const Case cases[] = {
        // The newest window: it holds the sample being heard, 10 ms before the newest one.
        {"playing with fewer than a window ahead", true, true, 9900000, true},
        {"playing, 10 ms past the newest sample", true, true, 10100000, true},
        {"paused with fewer than a window ahead", false, true, 9900000, false},
        // Kept until newer samples arrive, as the trim keeps what playback has passed.
        {"playing, 200 ms past the newest sample", true, true, 12000000, true},
        {"stopped", true, false, 9900000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWave wave;
        wave.SetFormat(1, 2, 44100);
        wave.AddSamples(bytes.data(), 10000000, bytes.size());
        wave.playing = c.playing;
        wave.capturing = c.capturing;
        wave.position = c.position;
        const std::vector<double> window = wave.Left(kSpectrumSamples);
        ASSERT_EQ(c.handedOut, !window.empty());
        if (c.handedOut) {
            EXPECT_NEAR(((44100 - kSpectrumSamples) % 32768) / 32767.0, window[0], 1e-12);
        }
        // While playing the newest window stays for the next tick.
        if (c.playing) {
            EXPECT_LE(static_cast<std::size_t>(kSpectrumSamples), wave.BufferedSamples());
        }
    }
}

TEST(WaveData, TheCaptureClockIsNeverSeenHalfWrittenAndLosesNoAdvance)
{
    CWaveData wave;
    // One thread flips the clock between two values whose halves all differ; a torn read would mix them.
    constexpr std::int64_t kA = 0;
    constexpr std::int64_t kB = -1;
    constexpr int kRounds = 200000;
    std::thread writer([&] {
        for (int i = 0; i < kRounds; ++i) {
            wave.SetCaptureClock((i & 1) ? kB : kA);
        }
    });
    int torn = 0;
    for (int i = 0; i < kRounds; ++i) {
        const std::int64_t seen = wave.CaptureClock();
        if (seen != kA && seen != kB) {
            ++torn;
        }
    }
    writer.join();
    EXPECT_EQ(0, torn);

    // The streaming thread and another advance at once: every step counts.
    wave.SetCaptureClock(0);
    constexpr std::int64_t kStep = 0x100000001LL; // carries into the high half every time
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            wave.AdvanceCaptureClock(kStep);
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        wave.AdvanceCaptureClock(kStep);
    }
    other.join();
    EXPECT_EQ(2 * kRounds * kStep, wave.CaptureClock());
}

} // namespace

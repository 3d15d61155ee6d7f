#pragma once
// The samples that playback is about to reach, per channel, for the spectrum. Buffers arrive on the streaming
// thread (AddSamples); the user-interface thread trims them to the playback position and reads them. Portable:
// no Windows headers.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "music/spectrum/SpectrumAnalyzer.h"

class CWaveData : public ISpectrumSampleSource {
public:
    // 100-ns units per millisecond, between the player's positions and the capture clock.
    static constexpr std::int64_t kUnitsPerMs = 10000;

    CWaveData() = default;
    virtual ~CWaveData() = default;
    CWaveData(const CWaveData&) = delete;
    CWaveData& operator=(const CWaveData&) = delete;

    // The playback position in 100-ns units; 0 here.
    virtual std::int64_t GetCurrentPosition() { return 0; }
    virtual bool IsCapturing() { return false; }
    // True while the player plays (neither paused nor stopped); false here.
    virtual bool IsPlaying() { return false; }

    // The format of the buffers that follow. 1 or 2 channels of 1- to 4-byte integer samples (8-bit
    // unsigned, wider signed) are read; any other format, a zero block alignment included, captures nothing.
    void SetFormat(unsigned channels, unsigned blockAlign, std::uint32_t sampleRate);
    // True while no buffer has been taken since the last reset: the next buffer's format must be read first.
    bool NeedsFormat() const;
    // Appends the whole frames of `length` bytes and sets the end time; never reads past `length`.
    void AddSamples(const void* data, std::int64_t endTime, std::size_t length);
    // Drops the samples that playback has passed, keeping at least `reserve` more than are ahead of it.
    void TrimToPlayback(std::size_t reserve);
    // Frees the samples and sets the end time and the track base to 0.
    void Reset();

    // ISpectrumSampleSource. GetSamples trims first; on true the buffer stays locked until Unlock. While playing,
    // the newest `count` samples are handed out when fewer lie ahead of the playback position (a tick between two
    // of the renderer's buffers, or playback a little past the newest: a renderer's position and the stream's
    // times need not meet exactly).
    bool HasGrabber() const override { return !m_noGrabber; }
    int Channels() const override { return m_channels.load(); }
    bool GetSamples(const double*& left, const double*& right, int count) override;
    void Unlock() override { m_lock.unlock(); }

    void SetNoGrabber(bool noGrabber) { m_noGrabber = noGrabber; }
    // The capture clock (100-ns units), written by the streaming thread and the user-interface thread.
    std::int64_t CaptureClock() const { return m_clock.load(); }
    void SetCaptureClock(std::int64_t value) { m_clock.store(value); }
    // Adds `delta` and answers the new value, in one step.
    std::int64_t AdvanceCaptureClock(std::int64_t delta) { return m_clock.fetch_add(delta) + delta; }
    // A CD player went on to the next track: the buffer's times count from that track's start.
    void AddToTrackBase(std::int64_t length);

    std::size_t BufferedSamples() const;
    std::uint32_t SampleRate() const;

private:
    // The trim to `position`, keeping at least the newest `window` samples (then also when playback has passed
    // them).
    void Trim(std::int64_t position, std::size_t reserve, std::size_t window);

    std::atomic<int> m_channels{0};
    unsigned m_bytesPerSample = 0;
    std::uint32_t m_sampleRate = 0;
    bool m_noGrabber = false;
    std::vector<double> m_left;
    std::vector<double> m_right;
    std::int64_t m_endTime = 0;
    std::int64_t m_trackBase = 0;
    // Guards the vectors, the times and the sample format; held by a caller of GetSamples until Unlock.
    mutable std::mutex m_lock;
    // 64 bits on a 32-bit machine: a plain value could be read half written.
    std::atomic<std::int64_t> m_clock{0};
};

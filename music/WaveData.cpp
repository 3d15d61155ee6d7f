#include "WaveData.h"

#include <cstring>
#include <limits>

namespace {

constexpr std::int64_t kUnitsPerSecond = 10000000;

// One integer PCM sample of `bytes` bytes (little-endian) as a value in about -1 to 1: 8-bit samples are
// unsigned around 128, wider ones signed; 16-bit ones are divided by 32767 as the display expects.
double ReadSample(const unsigned char* p, unsigned bytes)
{
    switch (bytes) {
    case 1:
        return (static_cast<int>(p[0]) - 128) * (1.0 / 127.0);
    case 2: {
        const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
        return v * (1.0 / 32767.0);
    }
    case 3: {
        std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
        if (v & 0x800000) {
            v -= 0x1000000;
        }
        return v * (1.0 / 8388607.0);
    }
    default: {
        std::uint32_t u;
        std::memcpy(&u, p, 4);
        return static_cast<std::int32_t>(u) * (1.0 / 2147483647.0);
    }
    }
}

} // namespace

void CWaveData::SetFormat(unsigned channels, unsigned blockAlign, std::uint32_t sampleRate)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const unsigned bytes = channels != 0 ? blockAlign / channels : 0;
    const bool readable = (channels == 1 || channels == 2) && bytes >= 1 && bytes <= 4;
    m_channels.store(readable ? static_cast<int>(channels) : 0);
    m_bytesPerSample = readable ? bytes : 0;
    m_sampleRate = readable ? sampleRate : 0;
}

bool CWaveData::NeedsFormat() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_endTime == 0;
}

void CWaveData::AddSamples(const void* data, std::int64_t endTime, std::size_t length)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const int channels = m_channels.load();
    const unsigned bytes = m_bytesPerSample;
    if (data && channels != 0 && bytes != 0) {
        const auto* p = static_cast<const unsigned char*>(data);
        const std::size_t frameBytes = static_cast<std::size_t>(bytes) * channels;
        const std::size_t frames = length / frameBytes;
        m_left.reserve(m_left.size() + frames);
        if (channels == 2) {
            m_right.reserve(m_right.size() + frames);
        }
        for (std::size_t i = 0; i < frames; ++i, p += frameBytes) {
            m_left.push_back(ReadSample(p, bytes));
            if (channels == 2) {
                m_right.push_back(ReadSample(p + bytes, bytes));
            }
        }
    }
    m_endTime = endTime;
}

void CWaveData::TrimToPlayback(std::size_t reserve)
{
    // The position comes from the player: asked before the lock is taken.
    Trim(GetCurrentPosition(), reserve, 0);
}

void CWaveData::Trim(std::int64_t position, std::size_t reserve, std::size_t window)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const std::int64_t ahead = m_endTime - m_trackBase - position;
    if ((ahead < 0 && window == 0) || m_sampleRate == 0) {
        return;
    }
    if (ahead > std::numeric_limits<std::int64_t>::max() / m_sampleRate) {
        return; // more ahead than could ever be buffered
    }
    const std::size_t buffered = m_left.size();
    std::uint64_t n = ahead > 0 ? static_cast<std::uint64_t>(ahead * m_sampleRate / kUnitsPerSecond) : 0;
    if (n < window) {
        n = window;
    }
    if (n == 0 || n + reserve >= buffered) {
        return;
    }
    const std::size_t drop = buffered - static_cast<std::size_t>(n);
    m_left.erase(m_left.begin(), m_left.begin() + drop);
    if (m_right.size() >= drop) {
        m_right.erase(m_right.begin(), m_right.begin() + drop);
    }
}

void CWaveData::Reset()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<double>().swap(m_left);
    std::vector<double>().swap(m_right);
    m_endTime = 0;
    m_trackBase = 0;
}

bool CWaveData::GetSamples(const double*& left, const double*& right, int count)
{
    left = nullptr;
    right = nullptr;
    // A renderer takes a buffer only when what it holds runs low, so a tick between two buffers may find less than
    // a window ahead of the sound being heard: while playing, the newest window is kept for it.
    const bool playing = IsPlaying();
    const std::size_t window = playing && count > 0 ? static_cast<std::size_t>(count) : 0;
    Trim(GetCurrentPosition(), 0, window);
    if (!IsCapturing() || count < 0) {
        return false;
    }
    m_lock.lock();
    const auto needed = static_cast<std::size_t>(count);
    const bool stereo = m_channels.load() == 2;
    if (m_left.size() < needed || (stereo && m_right.size() < needed)) {
        m_lock.unlock();
        return false;
    }
    left = m_left.data();
    right = stereo ? m_right.data() : nullptr;
    return true;
}

void CWaveData::AddToTrackBase(std::int64_t length)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_trackBase += length;
}

std::size_t CWaveData::BufferedSamples() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_left.size();
}

std::uint32_t CWaveData::SampleRate() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sampleRate;
}

/*
 * Turns the samples now being heard into the text that each registered display receives. Pump runs
 * one tick: it weights the samples into m_left and m_right, transforms them in place, then maps
 * and formats them for each display in turn. The two buffers change meaning on the way, from
 * samples to magnitudes at the even positions, which is the layout the band mappings read. Without
 * a grabber, FillPattern writes its values straight in as magnitudes and Transform is skipped.
 */
#include "music/spectrum/SpectrumAnalyzer.h"

#include "music/spectrum/RealFft.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double kPi = 3.14159265358979323846;

void AppendNumber(std::wstring& text, const char* format, double value)
{
    char buffer[512]; // "%f" of the largest double is 316 characters
    const int length = std::snprintf(buffer, sizeof buffer, format, value);
    if (length > 0) {
        // snprintf returns the length the whole text needs, not what it stored, so the count is
        // cut to the 511 characters that can be in the buffer.
        text.append(buffer, buffer + std::min<int>(length, sizeof buffer - 1));
    }
}

std::wstring ChannelText(const std::vector<double>* levels, bool commaSeparated)
{
    std::wstring text;
    if (!levels) {
        return text;
    }
    for (double level : *levels) {
        AppendNumber(text, commaSeparated ? "%f," : "<freq>%f</freq>", level);
    }
    // Every value brought its own comma, so the last one is dropped: levels 0.5 and 0.25 give
    // "0.500000,0.250000". An empty list stays empty.
    if (commaSeparated) {
        while (!text.empty() && text.back() == L',') {
            text.pop_back();
        }
    }
    return text;
}

// Starts from 0, so a missing channel counts as silent and the larger of the two channels can be
// taken without a null check.
double Peak(const std::vector<double>* levels)
{
    double peak = 0.0;
    if (levels) {
        for (double level : *levels) {
            peak = std::max(peak, level);
        }
    }
    return peak;
}

} // namespace

std::wstring SpectrumPumpText(int outputType, const std::vector<double>* left, const std::vector<double>* right,
                              double rawVolume)
{
    const bool commaSeparated = outputType == kSpectrumCommaSeparated;
    std::wstring text = ChannelText(left, commaSeparated);
    if (commaSeparated) {
        // The right channel simply continues the left one's list. The reader has to split it by
        // the band count it registered with, and neither volume figure is sent in this form.
        if (right) {
            text += L',';
            text += ChannelText(right, true);
        }
        return text;
    }
    std::wstring xml = L"<arg><channel>";
    AppendNumber(xml, "<LoudVolume>%f</LoudVolume>", std::max(Peak(left), Peak(right)));
    AppendNumber(xml, "<RawVolume>%f</RawVolume>", rawVolume);
    xml += text;
    xml += L"</channel><channel>";
    xml += ChannelText(right, false);
    xml += L"</channel></arg>";
    return xml;
}

CSpectrumAnalyzer::CSpectrumAnalyzer(std::uint32_t spectrumType)
    : m_mapping(BandMappingForType(spectrumType)), m_fftIp(2 + kSpectrumSamples / 2, 0),
      m_fftW(kSpectrumSamples / 2, 0.0), m_weights(kSpectrumSamples)
{
    // The weight rises over the halved index, so it climbs from 0 to almost 1 across the block.
    constexpr int n = kSpectrumSamples;
    for (int i = 0; i < n; ++i) {
        // i / 2 is an integer division, so samples 2j and 2j + 1 share one weight; sample 1024
        // gets about 0.5.
        m_weights[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * (i / 2) / (n - 1));
    }
}

bool CSpectrumAnalyzer::AddTarget(const std::wstring& target, int bands, int outputType)
{
    if (target.empty()) {
        return false;
    }
    // Only the upper end is limited, to 1023 bands. A count of 0 or less is stored as it is, and
    // Pump then skips that display.
    m_targets[target] = Target{std::min(bands, kSpectrumMaxBands), outputType};
    return true;
}

void CSpectrumAnalyzer::RemoveTarget(const std::wstring& target)
{
    m_targets.erase(target);
}

void CSpectrumAnalyzer::Pump(ISpectrumSampleSource& source, const SpectrumPost& post)
{
    constexpr int n = kSpectrumSamples;
    // Cleared on each tick because Transform left magnitudes here. A failed GetSamples or a mono
    // source must leave zeros, not the previous picture.
    m_left.assign(n, 0.0);
    m_right.assign(n, 0.0);
    m_rawVolume = 0.0;
    const bool grabber = source.HasGrabber();
    const double* left = nullptr;
    const double* right = nullptr;
    // Asked even with no display: the request also drops the samples that playback has passed.
    if (grabber && source.GetSamples(left, right, n)) {
        for (int i = 0; i < n; ++i) {
            const double weight = m_weights[i];
            m_left[i] = weight * left[i];
            // A signed sum: positive and negative samples cancel each other, so this is no measure
            // of loudness.
            m_rawVolume += m_left[i];
            if (right) {
                m_right[i] = weight * right[i];
                m_rawVolume += m_right[i];
            }
        }
        // Released right after the weighting pass: the streaming thread waits on this lock to append.
        source.Unlock();
    }
    if (m_targets.empty() || !m_active) {
        return;
    }
    const int channels = source.Channels();
    if (!grabber) {
        FillPattern();
    } else {
        Transform(m_left);
        if (channels == 2) {
            Transform(m_right);
        }
    }
    for (const auto& [target, entry] : m_targets) {
        if (entry.bands <= 0) {
            continue;
        }
        std::vector<double> leftLevels;
        std::vector<double> rightLevels;
        // With a grabber but an unknown channel count such as 0, both pointers stay null and the
        // display gets a text without levels.
        const bool hasLeft = !grabber || channels >= 1;
        const bool hasRight = !grabber || channels == 2;
        if (hasLeft) {
            leftLevels = ChannelLevels(m_left, entry.bands);
        }
        if (hasRight) {
            rightLevels = ChannelLevels(m_right, entry.bands);
        }
        post(target, SpectrumPumpText(entry.outputType, hasLeft ? &leftLevels : nullptr,
                                      hasRight ? &rightLevels : nullptr, m_rawVolume));
    }
}

void CSpectrumAnalyzer::FillPattern()
{
    constexpr int n = kSpectrumSamples;
    m_rawVolume = 0.0;
    for (int i = 0; i < n; ++i) {
        // In any state other than playing or paused, the zeros from Pump stay and the display is
        // flat.
        if (m_playState == kSpectrumPlaying) {
            const int r1 = std::rand();
            const int r2 = std::rand();
            // The mask keeps multiples of 4 from 0 to 4092, so the quotient runs from 0 to 1.
            m_left[i] = (r1 & 0xFFC) / 4092.0;
            m_right[i] = (r2 & 0x7FFF) / 32767.0;
        } else if (m_playState == kSpectrumPaused) {
            m_left[i] = static_cast<double>(i) / n;
            // The right ramp is twice as steep: bin k is read at position 2k and gets k / 512, so
            // from bin 512 on the level is at its maximum of 1.
            m_right[i] = 2.0 * i / n;
        }
        m_rawVolume += m_left[i] + m_right[i];
    }
}

// Bin k's magnitude 2 |X[k]| / n lands at position 2k; position 0 pairs the 0 Hz term with the n/2 term.
void CSpectrumAnalyzer::Transform(std::vector<double>& channel)
{
    constexpr int n = kSpectrumSamples;
    (void)RealFft(n, kRealFftForward, channel.data(), m_fftIp.data(), m_fftW.data());
    // Position 2k is overwritten only after both parts of bin k are read. A full-scale sine on an
    // exact bin, unweighted, has |X| = n/2 and so gives 1, which is 0 dB.
    for (int k = 0; k < n / 2; ++k) {
        const double re = channel[2 * k];
        const double im = channel[2 * k + 1];
        channel[2 * k] = 2.0 * std::sqrt(re * re + im * im) / n;
    }
}

std::vector<double> CSpectrumAnalyzer::ChannelLevels(const std::vector<double>& magnitudes, int bands) const
{
    std::vector<double> levels(bands, 0.0);
    m_mapping(magnitudes.data(), kSpectrumSamples, levels.data(), bands);
    // Levels are taken last, so a mapping that averages does so over linear magnitudes, not over
    // decibels.
    for (double& level : levels) {
        level = SpectrumLevel(level);
    }
    return levels;
}

#pragma once
// The spectrum display's analyser: on each tick it weights the samples being heard, transforms each channel
// and sends every registered display its band levels. Portable: no Windows headers; the music module supplies
// the samples and delivers the text to the movie.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "music/spectrum/SpectrumBands.h"

// Samples analysed per tick and channel.
constexpr int kSpectrumSamples = 2048;
// Band counts above this are cut to it (see SpectrumMaxBands).
constexpr int kSpectrumMaxBands = SpectrumMaxBands(kSpectrumSamples);

// Play states, as the player reports them.
constexpr int kSpectrumPlaying = 1;
constexpr int kSpectrumStopped = 2;
constexpr int kSpectrumPaused = 3;

// Output type of a display that wants comma-separated values; any other gets the XML form.
constexpr int kSpectrumCommaSeparated = 1;

// The capture buffer the analyser reads.
class ISpectrumSampleSource {
public:
    // False when the player has no sample grabber: the analyser then shows an artificial pattern.
    virtual bool HasGrabber() const = 0;
    // Captured channels: 1 or 2, anything else when none is known.
    virtual int Channels() const = 0;
    // On true `left` and, for stereo, `right` (else null) hold `count` samples from the playback position, and
    // the buffer stays locked until Unlock.
    virtual bool GetSamples(const double*& left, const double*& right, int count) = 0;
    virtual void Unlock() = 0;

protected:
    ~ISpectrumSampleSource() = default;
};

// Receives the text of one display: its target path and the argument of its "onPump" label.
using SpectrumPost = std::function<void(const std::wstring& target, const std::wstring& text)>;

// The argument of "onPump" for one display. `left` and `right` are the channels' band levels, null for a
// channel that was not analysed; `rawVolume` is the sum of the weighted samples.
std::wstring SpectrumPumpText(int outputType, const std::vector<double>* left, const std::vector<double>* right,
                              double rawVolume);

class CSpectrumAnalyzer {
public:
    // `spectrumType` is the registry's choice of band mapping (BandMappingForType).
    explicit CSpectrumAnalyzer(std::uint32_t spectrumType = 0);

    // False for an empty target; otherwise registers the display or replaces its entry.
    bool AddTarget(const std::wstring& target, int bands, int outputType);
    void RemoveTarget(const std::wstring& target);
    void SetActive(bool active) { m_active = active; }
    void SetPlayState(int state) { m_playState = state; }

    // One tick: reads the source (which also trims it) and posts each display with a band count above 0.
    void Pump(ISpectrumSampleSource& source, const SpectrumPost& post);

private:
    struct Target {
        int bands;
        int outputType;
    };

    void FillPattern();
    void Transform(std::vector<double>& channel);
    std::vector<double> ChannelLevels(const std::vector<double>& magnitudes, int bands) const;

    int m_playState = kSpectrumStopped;
    std::map<std::wstring, Target> m_targets;
    bool m_active = true;
    SpectrumBandMapping m_mapping;
    std::vector<double> m_left;
    std::vector<double> m_right;
    double m_rawVolume = 0.0;
    // Transform tables, built on the first transform and kept.
    std::vector<int> m_fftIp;
    std::vector<double> m_fftW;
    std::vector<double> m_weights;
};

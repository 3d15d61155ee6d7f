/*
 * Reduces an array of bin magnitudes to the few bands of a display and converts a magnitude to a
 * display level. The logarithmic mappings share one loop and differ only in the divisor of the
 * edge curve and in how a band's value is chosen; the linear one has its own loop. Both loops
 * first pass the band count through UsableBands, which keeps their reads inside the array.
 */
#include "music/spectrum/SpectrumBands.h"

#include <algorithm>
#include <cmath>

namespace {

enum class BandValue { Edge, Mean, Peak };

int UsableBands(int samples, double* levels, int bands)
{
    const int usable = std::max(0, std::min(bands, SpectrumMaxBands(samples)));
    // A negative band count makes usable 0 and the range empty, so nothing is written.
    std::fill(levels + usable, levels + std::max(bands, usable), 0.0);
    return usable;
}

// `divisor` is the band count the edges are computed for (one more for the wide form).
void LogarithmicBands(const double* magnitudes, int samples, double* levels, int bands, int divisor, BandValue value)
{
    bands = UsableBands(samples, levels, bands);
    const double logTop = std::log(static_cast<double>(samples / 2 - 1));
    int previous = 0;
    for (int i = 0; i < bands; ++i) {
        // With 2048 samples and 10 bands the edges begin 1, 3, 7, 15.
        int edge = static_cast<int>(std::exp((i + 1) * logTop / divisor));
        const bool raised = edge <= previous;
        // Low edges crowd together when there are many bands. With 100 bands the curve gives 1, 1,
        // 1 and the edges become 1, 2, 3.
        if (raised) {
            edge = previous + 1;
        }
        double level = magnitudes[2 * edge];
        if (raised) {
            // a raised edge always takes its own bin, whatever the mapping
        } else if (value == BandValue::Mean) {
            double sum = 0.0;
            for (int k = previous + 1; k <= edge; ++k) {
                sum += magnitudes[2 * k];
            }
            // An edge that was not raised lies above the previous one, so the divisor is at least
            // 1.
            level = sum / (edge - previous);
        } else if (value == BandValue::Peak) {
            level = 0.0;
            for (int k = previous + 1; k <= edge; ++k) {
                level = std::max(level, magnitudes[2 * k]);
            }
        }
        levels[i] = level;
        previous = edge;
    }
}

} // namespace

double SpectrumLevel(double magnitude)
{
    const double d = 20.0 * std::log10(std::fabs(magnitude)); // -inf for 0
    if (d >= 0.0) {
        return 1.0;
    }
    // Each piece starts at the value where the one below it ends, so the level has no jumps. A
    // magnitude of 0.1 is -20 dB and gives 1/3 + 10/60 = 0.5.
    if (d >= -10.0) {
        return 0.6666666666666666 + (d + 10.0) * 0.03333333333333333;
    }
    if (d >= -30.0) {
        return 0.3333333333333333 + (d + 30.0) * 0.016666666666666666;
    }
    if (d >= -60.0) {
        return 0.1 + (d + 60.0) * 0.007777777777777777;
    }
    if (d >= -90.0) {
        return (d + 90.0) * 0.0033333333333333335;
    }
    return 0.0; // also NaN
}

void BandsAtEdges(const double* magnitudes, int samples, double* levels, int bands)
{
    LogarithmicBands(magnitudes, samples, levels, bands, bands, BandValue::Edge);
}

void BandsAverage(const double* magnitudes, int samples, double* levels, int bands)
{
    LogarithmicBands(magnitudes, samples, levels, bands, bands, BandValue::Mean);
}

void BandsPeak(const double* magnitudes, int samples, double* levels, int bands)
{
    LogarithmicBands(magnitudes, samples, levels, bands, bands, BandValue::Peak);
}

void BandsAtEdgesWide(const double* magnitudes, int samples, double* levels, int bands)
{
    LogarithmicBands(magnitudes, samples, levels, bands, bands + 1, BandValue::Edge);
}

void BandsPeakLinear(const double* magnitudes, int samples, double* levels, int bands)
{
    bands = UsableBands(samples, levels, bands);
    const int half = samples / 2;
    int previous = 0;
    for (int i = 0; i < bands; ++i) {
        // Widened so that the product cannot overflow an int. With 2048 samples and 3 bands the
        // edges are 256, 512 and 768, and the bins above 768 are not shown.
        const int edge = static_cast<int>(static_cast<long long>(i + 1) * half / (bands + 1));
        double level = 0.0;
        for (int k = previous + 1; k <= edge; ++k) {
            level = std::max(level, magnitudes[2 * k]);
        }
        levels[i] = level;
        previous = edge;
    }
}

SpectrumBandMapping BandMappingForType(std::uint32_t spectrumType)
{
    switch (spectrumType) {
    case 1:
        return BandsAverage;
    case 2:
        return BandsPeak;
    case 3:
        return BandsAtEdgesWide;
    case 4:
        return BandsPeakLinear;
    default:
        return BandsAtEdges;
    }
}

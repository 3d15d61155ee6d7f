#pragma once
// Levels of the spectrum display: band magnitudes from a magnitude array and the display level of each.
// Portable: no Windows headers.
#include <cstdint>

// Display level between 0 and 1 of a magnitude: 0 at -90 dB and below, 1 at 0 dB and above, with knees at
// -60 dB (0.1), -30 dB (1/3) and -10 dB (2/3).
double SpectrumLevel(double magnitude);

// A band mapping: `bands` magnitudes from `magnitudes`, which holds the magnitude of bin k at position 2k for
// k < samples/2. Only bins 1 .. samples/2 - 1 are read, and only for bands up to SpectrumMaxBands(samples):
// further bands are 0.
using SpectrumBandMapping = void (*)(const double* magnitudes, int samples, double* levels, int bands);

// Logarithmic bands: edge e(i) = trunc((samples/2 - 1)^((i + 1) / bands)), raised to one above the previous
// edge where it is not above it; the value at the edge bin, the mean of the band or its largest bin.
void BandsAtEdges(const double* magnitudes, int samples, double* levels, int bands);
void BandsAverage(const double* magnitudes, int samples, double* levels, int bands);
void BandsPeak(const double* magnitudes, int samples, double* levels, int bands);
// As BandsAtEdges with the edges computed for one band more, so the top bins are left out.
void BandsAtEdgesWide(const double* magnitudes, int samples, double* levels, int bands);
// Equal-width bands of (samples/2) / (bands + 1) bins each, the largest bin of each; 0 for a band with no bin.
void BandsPeakLinear(const double* magnitudes, int samples, double* levels, int bands);

// The mapping that the registry's spectrum type selects: 1 average, 2 peak, 3 wide edges, 4 linear peak,
// anything else the edges.
SpectrumBandMapping BandMappingForType(std::uint32_t spectrumType);

// The most bands whose edges all lie on a bin of the array: samples/2 - 1. The edges rise by at least one bin
// a band, so band i's edge is at least i + 1 and one band more would read bin samples/2, past the array; up to
// this count every logarithmic edge stays at or below samples/2 - 1 (the raised edges catch up with the
// curve before its top), and linear edges always do.
constexpr int SpectrumMaxBands(int samples)
{
    return samples / 2 - 1;
}

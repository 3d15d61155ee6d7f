// Display levels and band mappings as tables. Portable: the native build runs this file too.
#include "music/spectrum/SpectrumBands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Checks the curve from magnitude to display level, and the mappings that gather bins into bands.
// BinNumbers gives each bin its own number as magnitude, so a level tells which bins a mapping
// read; Map runs one mapping over that array. The tests then compare chosen bands, try the band
// counts up to the limit and two past it, and check which mapping each type selects.
constexpr int kSamples = 2048;
// The samples are stored as pairs, so 2048 of them hold bins 0 to 1023.
constexpr int kTopBin = kSamples / 2 - 1;
// Stands after the magnitude array: a band that reads past the array shows it.
constexpr double kPastTheArray = 1e9;

// Turns decibels into a magnitude ratio: -20 gives 0.1.
double Decibels(double d)
{
    return std::pow(10.0, d / 20.0);
}

TEST(SpectrumLevel, FollowsTheCurveThroughItsKnees)
{
    struct Row {
        const char* name;
        double magnitude;
        double level;
    };
    // The level is linear in decibels between the knees: 1 at 0 dB, 2/3 at -10, 1/3 at -30, 0.1 at
    // -60 and 0 at -90. So -20 dB lies halfway between 2/3 and 1/3, at 0.5.
    const Row rows[] = {
        {"0 dB", 1.0, 1.0},
        {"above 0 dB", 4.0, 1.0},
        {"negative, by its size", -1.0, 1.0},
        {"-5 dB", Decibels(-5), 2.0 / 3 + 5.0 / 30},
        {"-10 dB", Decibels(-10), 2.0 / 3},
        {"-20 dB", 0.1, 0.5},
        {"-30 dB", Decibels(-30), 1.0 / 3},
        {"-45 dB", Decibels(-45), 0.1 + 15 * 0.007777777777777777},
        {"-60 dB", Decibels(-60), 0.1},
        {"-75 dB", Decibels(-75), 0.05},
        {"-90 dB", Decibels(-90), 0.0},
        {"-100 dB", 1e-5, 0.0},
        {"zero", 0.0, 0.0},
        {"not a number", std::nan(""), 0.0},
    };
    for (const Row& r : rows) {
        // A level that came out as not a number would fail here too, since its difference is
        // within no tolerance.
        EXPECT_NEAR(r.level, SpectrumLevel(r.magnitude), 1e-9) << r.name;
    }
}

// Magnitude of bin k is k, so an edge mapping shows its edge bins and the others their bins' mean or top.
std::vector<double> BinNumbers()
{
    // The 64 extra entries are real memory, so a read just past the magnitudes yields the mark
    // instead of undefined behaviour.
    std::vector<double> magnitudes(kSamples + 64, kPastTheArray);
    for (int k = 0; k < kSamples / 2; ++k) {
        magnitudes[2 * k] = k;
        magnitudes[2 * k + 1] = -1.0; // the other half of each pair is never read
    }
    return magnitudes;
}

std::vector<double> Map(SpectrumBandMapping mapping, int bands)
{
    const std::vector<double> magnitudes = BinNumbers();
    // No mapping yields -2 from these bins, so a band left unwritten stands out.
    std::vector<double> levels(bands, -2.0);
    mapping(magnitudes.data(), kSamples, levels.data(), bands);
    return levels;
}

TEST(SpectrumBands, EdgesAndValuesOfEachMapping)
{
    struct Row {
        const char* name;
        SpectrumBandMapping mapping;
        int bands;
        std::vector<double> levels; // the first of them
    };
    // Bands start at bin 1 and each begins after the previous edge: the third of 8 covers bins 6
    // to 13, with mean 9.5. Where low edges would coincide they are raised to stay distinct, so
    // with 32 bands the first eleven hold one bin each and the twelfth holds 12 and 13, with mean
    // 12.5.
    const Row rows[] = {
        {"edges, 8 bands", BandsAtEdges, 8, {2, 5, 13, 31, 76, 180, 430, 1022}},
        {"edges, 1 band", BandsAtEdges, 1, {1022}},
        {"edges, 3 bands", BandsAtEdges, 3, {10, 101, 1022}},
        {"edges, 32 bands raised above each other", BandsAtEdges, 32, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13}},
        {"wide edges, 8 bands", BandsAtEdgesWide, 8, {2, 4, 10, 21, 47, 101, 219, 473}},
        {"wide edges, 1 band", BandsAtEdgesWide, 1, {31}},
        {"peak, 8 bands", BandsPeak, 8, {2, 5, 13, 31, 76, 180, 430, 1022}},
        {"mean, 8 bands", BandsAverage, 8, {1.5, 4, 9.5, 22.5, 54, 128.5, 305.5, 726.5}},
        {"mean, 32 bands raised", BandsAverage, 32, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12.5}},
        {"linear peak, 8 bands", BandsPeakLinear, 8, {113, 227, 341, 455, 568, 682, 796, 910}},
        {"linear peak, 1023 bands of one bin", BandsPeakLinear, kTopBin, {1, 2, 3, 4}},
        {"linear peak, 1100 bands cut to 1023", BandsPeakLinear, 1100, {1, 2, 3, 4}},
    };
    for (const Row& r : rows) {
        const std::vector<double> levels = Map(r.mapping, r.bands);
        for (std::size_t i = 0; i < r.levels.size(); ++i) {
            EXPECT_DOUBLE_EQ(r.levels[i], levels[i]) << r.name << ", band " << i;
        }
    }
}

// Up to the bound every band lies on a bin of the array; further bands are 0 and read nothing.
TEST(SpectrumBands, NoBandReadsPastTheArray)
{
    EXPECT_EQ(kTopBin, SpectrumMaxBands(kSamples));
    const struct {
        const char* name;
        SpectrumBandMapping mapping;
    } mappings[] = {{"edges", BandsAtEdges},
                    {"wide edges", BandsAtEdgesWide},
                    {"mean", BandsAverage},
                    {"peak", BandsPeak},
                    {"linear peak", BandsPeakLinear}};
    for (const auto& m : mappings) {
        for (int bands = 1; bands <= kTopBin; ++bands) {
            const std::vector<double> levels = Map(m.mapping, bands);
            for (int i = 0; i < bands; ++i) {
                // The upper bound catches the mark behind the array, the lower one an unwritten
                // band or a read of the -1 half of a pair.
                ASSERT_LE(levels[i], kTopBin) << m.name << ", " << bands << " bands, band " << i;
                ASSERT_GE(levels[i], 0.0) << m.name << ", " << bands << " bands, band " << i;
            }
        }
        // The tight end: all 1023 logarithmic edges are the bins 1 .. 1023.
        if (m.mapping != BandsPeakLinear) {
            // With 1023 bands on 1023 bins each band holds a single bin, so edge, mean and peak
            // agree on the last one.
            EXPECT_DOUBLE_EQ(kTopBin, Map(m.mapping, kTopBin).back()) << m.name;
        }
        for (int bands : {kTopBin + 1, 5000}) {
            const std::vector<double> levels = Map(m.mapping, bands);
            for (int i = kTopBin; i < bands; ++i) {
                // The surplus bands must be written as 0, not left at the -2 that Map put there.
                ASSERT_EQ(0.0, levels[i]) << m.name << ", " << bands << " bands, band " << i;
            }
            EXPECT_LE(levels[kTopBin - 1], kTopBin) << m.name << ", " << bands << " bands";
        }
    }
}

TEST(SpectrumBands, TypeSelectsTheMapping)
{
    // Types above 4, up to the largest 32-bit value, fall back to the mapping of type 0.
    const struct {
        std::uint32_t type;
        SpectrumBandMapping mapping;
    } rows[] = {{0, BandsAtEdges},          {1, BandsAverage},    {2, BandsPeak},
                {3, BandsAtEdgesWide},      {4, BandsPeakLinear}, {5, BandsAtEdges},
                {0xFFFFFFFFu, BandsAtEdges}};
    for (const auto& r : rows) {
        EXPECT_EQ(r.mapping, BandMappingForType(r.type)) << "type " << r.type;
    }
}

} // namespace

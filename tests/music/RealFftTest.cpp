// The real transform against a direct evaluation of the sums, for several sizes and signals. Portable: the
// native build runs this file too.
#include "music/spectrum/RealFft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Holds RealFft to slow but plain sums, reuses one pair of work areas over changing sizes, and
// checks that unsupported calls are refused. Sample turns a Signal into n values, NaiveDft
// computes the expected spectrum from them, and ExpectNear compares the two position by position.
// The transform works in place, so each comparison keeps its input in x and hands over a copy.
constexpr double kPi = 3.14159265358979323846;
// Absolute, not relative: at n 4096 the constant signal sums to 3072 in bin 0, where this allows a
// relative error of about 3e-13.
constexpr double kTolerance = 1e-9;

// X[k] = sum x[j] e^(-2 pi i j k / n) in the transform's layout; the angle's turns are dropped exactly first.
std::vector<double> NaiveDft(const std::vector<double>& x)
{
    const std::size_t n = x.size();
    std::vector<double> out(n, 0.0);
    std::vector<double> cosine(n);
    std::vector<double> sine(n);
    for (std::size_t t = 0; t < n; ++t) {
        cosine[t] = std::cos(2.0 * kPi * static_cast<double>(t) / static_cast<double>(n));
        sine[t] = std::sin(2.0 * kPi * static_cast<double>(t) / static_cast<double>(n));
    }
    // The tables cover one turn, so j * k is reduced modulo n as an integer, before any rounding:
    // with n 8, j 5 and k 3, 15 becomes 7, seven eighths of a turn.
    auto bin = [&](std::size_t k, double& re, double& im) {
        re = 0.0;
        im = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            re += x[j] * cosine[(j * k) % n];
            im -= x[j] * sine[(j * k) % n];
        }
    };
    double im = 0.0;
    // Real input leaves bins 0 and n/2 without an imaginary part, so their real parts share the
    // first pair and im is thrown away. This needs an even n of at least 2.
    bin(0, out[0], im);
    bin(n / 2, out[1], im);
    for (std::size_t k = 1; k < n / 2; ++k) {
        bin(k, out[2 * k], out[2 * k + 1]);
    }
    return out;
}

struct Signal {
    const char* name;
    std::function<double(int j, int n)> value;
};

// The order matters: the work-area test picks the noise by its index, 6.
const Signal kSignals[] = {
    {"impulse at 0", [](int j, int) { return j == 0 ? 1.0 : 0.0; }},
    {"impulse at 1", [](int j, int) { return j == 1 ? 1.0 : 0.0; }},
    {"constant", [](int, int) { return 0.75; }},
    {"alternating", [](int j, int) { return j % 2 ? -1.0 : 1.0; }},
    {"ramp", [](int j, int n) { return static_cast<double>(j) / n - 0.5; }},
    {"cosine at bin 3 plus sine at bin 1",
     [](int j, int n) { return std::cos(2.0 * kPi * 3 * j / n) + 0.5 * std::sin(2.0 * kPi * j / n); }},
    {"noise",
     [](int j, int) {
         // Depends on j alone, so each run and size sees the same values. The unsigned product
         // wraps, and the division maps the result into -1 to 1.
         std::uint32_t s = 2463534242u ^ static_cast<std::uint32_t>(j) * 2654435761u;
         s ^= s << 13;
         s ^= s >> 17;
         s ^= s << 5;
         return static_cast<double>(s) / 4294967295.0 * 2.0 - 1.0;
     }},
};

std::vector<double> Sample(const Signal& signal, int n)
{
    std::vector<double> x(n);
    for (int j = 0; j < n; ++j) {
        x[j] = signal.value(j, n);
    }
    return x;
}

void ExpectNear(const std::vector<double>& expected, const double* actual, const std::string& row)
{
    // ASSERT_NEAR leaves only this function: a wrong result reports its first bad position, and
    // the caller goes on to its next row.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_NEAR(expected[i], actual[i], kTolerance) << row << ", position " << i;
    }
}

TEST(RealFft, MatchesTheDirectSumsForEachSizeAndSignal)
{
    for (int n : {2, 4, 8, 16, 32, 128, 512, 2048, 4096}) {
        for (const Signal& signal : kSignals) {
            const std::string row = std::string(signal.name) + ", n " + std::to_string(n);
            const std::vector<double> x = Sample(signal, n);
            std::vector<double> data = x;
            std::vector<int> ip(2 + n / 2, 0);
            std::vector<double> w(n / 2, 0.0);
            ASSERT_TRUE(RealFft(n, kRealFftForward, data.data(), ip.data(), w.data())) << row;
            ExpectNear(NaiveDft(x), data.data(), row);
        }
    }
}

// One pair of work areas across sizes that grow and shrink: the tables are rebuilt when too small and read
// with a stride when larger, and nothing is written past the areas' documented sizes.
TEST(RealFft, ReusesWorkAreasAcrossSizes)
{
    constexpr int kLargest = 4096;
    constexpr int kGuard = 16;
    constexpr double kMark = 12345.5;
    std::vector<int> ip(2 + kLargest / 2 + kGuard, -7);
    std::vector<double> w(kLargest / 2 + kGuard, kMark);
    // The one entry cleared before the first call; the rest start as marks, so the transform
    // cannot count on zeroed areas.
    ip[0] = 0;
    int built = 0;
    for (int n : {64, 8, 2048, 256, 4, 4096, 16, 2048}) {
        // The tables stay at the largest size so far: for n 8 after 64 the guards begin at ip[34]
        // and w[32], not where 8 alone would end.
        built = std::max(built, n);
        const std::string row = "n " + std::to_string(n) + " after tables for " + std::to_string(built);
        const std::vector<double> x = Sample(kSignals[6], n);
        std::vector<double> data = x;
        data.resize(n + kGuard, kMark);
        ASSERT_TRUE(RealFft(n, kRealFftForward, data.data(), ip.data(), w.data())) << row;
        ExpectNear(NaiveDft(x), data.data(), row);
        for (int g = 0; g < kGuard; ++g) {
            ASSERT_EQ(kMark, data[n + g]) << row;
            ASSERT_EQ(-7, ip[2 + built / 2 + g]) << row;
            ASSERT_EQ(kMark, w[built / 2 + g]) << row;
        }
    }
}

TEST(RealFft, RefusesSizesAndDirectionsItDoesNotHandle)
{
    struct Row {
        int n;
        int direction;
    };
    for (const Row& r : {Row{0, kRealFftForward}, Row{1, kRealFftForward}, Row{3, kRealFftForward},
                         Row{12, kRealFftForward}, Row{-8, kRealFftForward}, Row{8, -1}, Row{8, 0}}) {
        std::vector<double> data(16, 0.25);
        std::vector<int> ip(16, 0);
        std::vector<double> w(16, 0.0);
        EXPECT_FALSE(RealFft(r.n, r.direction, data.data(), ip.data(), w.data()))
            << "n " << r.n << ", direction " << r.direction;
        // A refused call must leave the data as it was.
        EXPECT_EQ(std::vector<double>(16, 0.25), data) << "n " << r.n;
    }
}

} // namespace

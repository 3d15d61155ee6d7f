// The real transform against FFTW's real-to-complex transform of the same values.
#include "music/spectrum/RealFft.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

struct FftwOutput {
    explicit FftwOutput(int n) : out(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (n / 2 + 1)))) {}
    ~FftwOutput() { fftw_free(out); }
    FftwOutput(const FftwOutput&) = delete;
    FftwOutput& operator=(const FftwOutput&) = delete;
    fftw_complex* out;
};

// FFTW's bins in the transform's layout: 0 Hz, then n/2, then the real and imaginary part of each bin.
std::vector<double> Fftw(std::vector<double> x)
{
    const int n = static_cast<int>(x.size());
    FftwOutput result(n);
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, x.data(), result.out, FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    std::vector<double> layout(n);
    layout[0] = result.out[0][0];
    layout[1] = result.out[n / 2][0];
    for (int k = 1; k < n / 2; ++k) {
        layout[2 * k] = result.out[k][0];
        layout[2 * k + 1] = result.out[k][1];
    }
    return layout;
}

TEST(RealFftAgainstFftw, AgreesToWithinOneBillionth)
{
    std::mt19937 random(20261219);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    for (int n : {2, 4, 8, 64, 1024, 2048, 8192, 65536}) {
        for (int trial = 0; trial < 3; ++trial) {
            std::vector<double> x(n);
            for (double& v : x) {
                v = sample(random);
            }
            if (trial == 2) {
                // the 16-bit samples as the capture delivers them, x / 32767
                for (double& v : x) {
                    v = std::round(v * 32767.0) / 32767.0;
                }
            }
            const std::vector<double> expected = Fftw(x);
            std::vector<int> ip(2 + n / 2, 0);
            std::vector<double> w(n / 2, 0.0);
            ASSERT_TRUE(RealFft(n, kRealFftForward, x.data(), ip.data(), w.data()));
            for (int i = 0; i < n; ++i) {
                ASSERT_NEAR(expected[i], x[i], 1e-9) << "n " << n << ", trial " << trial << ", position " << i;
            }
        }
    }
}

} // namespace

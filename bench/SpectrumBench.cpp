// Benchmark of the spectrum analyser's tick, run by hand, not by the test suite. Built natively (clang, -O2)
// beside FFTW, which the cross build cannot link. One loop times, side by side on the same 2048 stereo samples:
//   tick     CSpectrumAnalyzer::Pump: weighting, both channels' transforms, the bands and the "onPump" text
//            for one display of 32 bands (XML form);
//   RealFft  the analyser's transform alone, both channels;
//   FFTW     FFTW's real-to-complex transform of both channels (plan made once with FFTW_MEASURE).
// It prints the medians in microseconds, the ratios to FFTW and the tick's share of the 50 ms timer period.
// Only the ratios and the share are meant to be compared between machines.
//
// To run it (build directory B, e.g. build):
//   cmake --build B --target daytide_native && B/native/spectrum_bench
// The shipped build's tick (this source cross-built, under Wine) against the same tick in C over FFTW
// (bench/SpectrumPeer.c) on the same samples, in one interleaved loop: bench/spectrum_bench.sh B
#include "music/spectrum/RealFft.h"
#include "music/spectrum/SpectrumAnalyzer.h"

#if __has_include(<fftw3.h>)
#include <fftw3.h>
#define DAYTIDE_BENCH_FFTW 1
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kN = kSpectrumSamples;
constexpr int kBands = 32;
constexpr int kBatches = 41;
constexpr int kRunsPerBatch = 200;
constexpr double kTimerPeriodUs = 50000.0;

class BenchSource : public ISpectrumSampleSource {
public:
    BenchSource() : m_left(kN), m_right(kN) { Generate(); }
    // The samples written by Write: both sides of bench/spectrum_bench.sh read the same bytes.
    bool Read(const char* path)
    {
        std::FILE* file = std::fopen(path, "rb");
        if (!file) {
            return false;
        }
        const bool ok = std::fread(m_left.data(), sizeof(double), kN, file) == std::size_t(kN) &&
                        std::fread(m_right.data(), sizeof(double), kN, file) == std::size_t(kN);
        std::fclose(file);
        return ok;
    }
    // Both channels, left then right, as raw doubles.
    bool Write(const char* path) const
    {
        std::FILE* file = std::fopen(path, "wb");
        if (!file) {
            return false;
        }
        const bool ok = std::fwrite(m_left.data(), sizeof(double), kN, file) == std::size_t(kN) &&
                        std::fwrite(m_right.data(), sizeof(double), kN, file) == std::size_t(kN);
        return std::fclose(file) == 0 && ok;
    }
    void Generate()
    {
        // A few tones and some noise, as music might give.
        std::mt19937 random(1);
        std::uniform_real_distribution<double> noise(-0.05, 0.05);
        for (int i = 0; i < kN; ++i) {
            const double t = i / 44100.0;
            m_left[i] = 0.4 * std::sin(2 * kPi * 440 * t) + 0.2 * std::sin(2 * kPi * 3000 * t) + noise(random);
            m_right[i] = 0.3 * std::sin(2 * kPi * 660 * t) + noise(random);
        }
    }
    bool HasGrabber() const override { return true; }
    int Channels() const override { return 2; }
    bool GetSamples(const double*& left, const double*& right, int count) override
    {
        left = m_left.data();
        right = m_right.data();
        return count <= kN;
    }
    void Unlock() override {}
    const std::vector<double>& Left() const { return m_left; }
    const std::vector<double>& Right() const { return m_right; }

private:
    std::vector<double> m_left;
    std::vector<double> m_right;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double NowUs()
{
    using namespace std::chrono;
    return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// One measure a process, for bench/spectrum_bench.sh's interleaved loop: "tick" (the analyser's tick, as the
// build it runs in has it) or "fftw" (FFTW's transform of both channels, native builds only), on the samples
// of `file` when one is given. Prints "<name><TAB><median microseconds>", and for the tick a second line with
// the text of its last "onPump", which the script sets beside its peer's.
int Single(const std::string& what, const char* file)
{
    BenchSource source;
    if (file && !source.Read(file)) {
        std::fprintf(stderr, "spectrum_bench: %s not read\n", file);
        return 1;
    }
    std::vector<double> medians;
    if (what == "tick") {
        CSpectrumAnalyzer analyzer;
        analyzer.SetPlayState(kSpectrumPlaying);
        analyzer.AddTarget(L"_root.spectrum", kBands, 0);
        std::size_t textLength = 0;
        std::wstring last;
        const SpectrumPost post = [&](const std::wstring&, const std::wstring& text) {
            textLength += text.size();
            last = text;
        };
        for (int batch = 0; batch < kBatches; ++batch) {
            const double t0 = NowUs();
            for (int run = 0; run < kRunsPerBatch; ++run) {
                analyzer.Pump(source, post);
            }
            medians.push_back((NowUs() - t0) / kRunsPerBatch);
        }
        std::printf("tick\t%.2f\t%zu\n%s\n", Median(medians), textLength,
                    std::string(last.begin(), last.end()).c_str());
        return 0;
    }
#ifdef DAYTIDE_BENCH_FFTW
    if (what == "fftw") {
        double* in = fftw_alloc_real(kN);
        fftw_complex* out = fftw_alloc_complex(kN / 2 + 1);
        fftw_plan plan = fftw_plan_dft_r2c_1d(kN, in, out, FFTW_MEASURE);
        double sink = 0.0;
        for (int batch = 0; batch < kBatches; ++batch) {
            const double t0 = NowUs();
            for (int run = 0; run < kRunsPerBatch; ++run) {
                for (const std::vector<double>* channel : {&source.Left(), &source.Right()}) {
                    std::copy(channel->begin(), channel->end(), in);
                    fftw_execute(plan);
                    sink += out[1][0];
                }
            }
            medians.push_back((NowUs() - t0) / kRunsPerBatch);
        }
        fftw_destroy_plan(plan);
        fftw_free(out);
        fftw_free(in);
        std::printf("fftw\t%.2f\t%g\n", Median(medians), sink);
        return 0;
    }
#endif
    std::fprintf(stderr, "usage: spectrum_bench [tick%s [<samples file>]] | samples <file>\n",
#ifdef DAYTIDE_BENCH_FFTW
                 " | fftw"
#else
                 ""
#endif
    );
    return 2;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "samples") {
        BenchSource source;
        return source.Write(argv[2]) ? 0 : 1;
    }
    if (argc == 2 || argc == 3) {
        return Single(argv[1], argc == 3 ? argv[2] : nullptr);
    }
#ifndef DAYTIDE_BENCH_FFTW
    return Single("", nullptr);
#else
    BenchSource source;
    CSpectrumAnalyzer analyzer;
    analyzer.SetPlayState(kSpectrumPlaying);
    analyzer.AddTarget(L"_root.spectrum", kBands, 0);
    std::size_t textLength = 0;
    const SpectrumPost post = [&](const std::wstring&, const std::wstring& text) { textLength += text.size(); };

    std::vector<double> work(kN);
    std::vector<int> ip(2 + kN / 2, 0);
    std::vector<double> w(kN / 2, 0.0);

    double* in = fftw_alloc_real(kN);
    fftw_complex* out = fftw_alloc_complex(kN / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(kN, in, out, FFTW_MEASURE);
    double sink = 0.0;

    std::vector<double> tick;
    std::vector<double> own;
    std::vector<double> fftw;
    for (int batch = 0; batch < kBatches; ++batch) {
        double tickUs = 0.0;
        double ownUs = 0.0;
        double fftwUs = 0.0;
        for (int run = 0; run < kRunsPerBatch; ++run) {
            const double t0 = NowUs();
            analyzer.Pump(source, post);
            const double t1 = NowUs();
            for (const std::vector<double>* channel : {&source.Left(), &source.Right()}) {
                std::copy(channel->begin(), channel->end(), work.begin());
                RealFft(kN, kRealFftForward, work.data(), ip.data(), w.data());
                sink += work[2];
            }
            const double t2 = NowUs();
            for (const std::vector<double>* channel : {&source.Left(), &source.Right()}) {
                std::copy(channel->begin(), channel->end(), in);
                fftw_execute(plan);
                sink += out[1][0];
            }
            const double t3 = NowUs();
            tickUs += t1 - t0;
            ownUs += t2 - t1;
            fftwUs += t3 - t2;
        }
        tick.push_back(tickUs / kRunsPerBatch);
        own.push_back(ownUs / kRunsPerBatch);
        fftw.push_back(fftwUs / kRunsPerBatch);
    }
    fftw_destroy_plan(plan);
    fftw_free(out);
    fftw_free(in);

    const double tickUs = Median(tick);
    const double ownUs = Median(own);
    const double fftwUs = Median(fftw);
    std::printf("spectrum tick, %d samples, 2 channels, %d bands (XML): %.2f us\n", kN, kBands, tickUs);
    std::printf("RealFft, both channels:                          %.2f us\n", ownUs);
    std::printf("FFTW r2c, both channels:                         %.2f us\n", fftwUs);
    std::printf("ratio tick / FFTW:    %.2f\n", tickUs / fftwUs);
    std::printf("ratio RealFft / FFTW: %.2f\n", ownUs / fftwUs);
    std::printf("tick's share of the 50 ms timer period: %.3f %%\n", 100.0 * tickUs / kTimerPeriodUs);
    std::printf("(checksum %g, %zu characters sent)\n", sink, textLength);
    return 0;
#endif
}

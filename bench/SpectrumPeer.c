/* The spectrum benchmark's peer, built natively by bench/spectrum_bench.sh against FFTW: the board's whole tick
 * written plainly in C on the same samples (the file spectrum_bench writes): the weighting and raw volume, FFTW's
 * real transform of both channels, the magnitudes 2|X[k]|/n, 32 logarithmic bands at their edge bins (the
 * default mapping), the display level of each and the "onPump" text of the XML form. The plan is made once, as
 * the board keeps its transform tables. Prints "peer<TAB><median microseconds>", then the last tick's text. */
#include <fftw3.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kN = 2048, kBands = 32, kBatches = 41, kRunsPerBatch = 200, kTextSize = 8192 };

static double now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static int by_value(const void* a, const void* b)
{
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

static double level(double magnitude)
{
    double d = 20.0 * log10(fabs(magnitude));
    if (d >= 0.0) {
        return 1.0;
    }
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
    return 0.0;
}

/* One channel's band levels at the logarithmic edges; returns the channel's peak level. */
static double bands(const fftw_complex* spectrum, double* levels)
{
    double top = log((double)(kN / 2 - 1)), peak = 0.0;
    int previous = 0;
    for (int i = 0; i < kBands; ++i) {
        int edge = (int)exp((i + 1) * top / kBands);
        if (edge <= previous) {
            edge = previous + 1;
        }
        double re = spectrum[edge][0], im = spectrum[edge][1];
        levels[i] = level(2.0 * sqrt(re * re + im * im) / kN);
        if (levels[i] > peak) {
            peak = levels[i];
        }
        previous = edge;
    }
    return peak;
}

static int append_levels(char* text, int at, const double* levels)
{
    for (int i = 0; i < kBands; ++i) {
        at += snprintf(text + at, kTextSize - at, "<freq>%f</freq>", levels[i]);
    }
    return at;
}

int main(int argc, char** argv)
{
    static double samples[2][kN], weights[kN], left[kBands], right[kBands], batches[kBatches];
    static char text[kTextSize];
    if (argc != 2) {
        fprintf(stderr, "usage: spectrum_peer <samples file>\n");
        return 2;
    }
    FILE* file = fopen(argv[1], "rb");
    if (!file || fread(samples, sizeof(double), 2 * kN, file) != 2 * kN) {
        fprintf(stderr, "spectrum_peer: %s not read\n", argv[1]);
        return 1;
    }
    fclose(file);
    for (int i = 0; i < kN; ++i) {
        weights[i] = 0.5 - 0.5 * cos(2.0 * 3.14159265358979323846 * (i / 2) / (kN - 1));
    }
    double* in[2] = {fftw_alloc_real(kN), fftw_alloc_real(kN)};
    fftw_complex* out[2] = {fftw_alloc_complex(kN / 2 + 1), fftw_alloc_complex(kN / 2 + 1)};
    fftw_plan plan[2] = {fftw_plan_dft_r2c_1d(kN, in[0], out[0], FFTW_MEASURE),
                         fftw_plan_dft_r2c_1d(kN, in[1], out[1], FFTW_MEASURE)};
    size_t sent = 0;
    for (int batch = 0; batch < kBatches; ++batch) {
        double start = now_us();
        for (int run = 0; run < kRunsPerBatch; ++run) {
            double raw = 0.0;
            for (int i = 0; i < kN; ++i) {
                in[0][i] = weights[i] * samples[0][i];
                in[1][i] = weights[i] * samples[1][i];
                raw += in[0][i];
                raw += in[1][i];
            }
            fftw_execute(plan[0]);
            fftw_execute(plan[1]);
            double peakLeft = bands(out[0], left), peakRight = bands(out[1], right);
            int at = snprintf(text, kTextSize, "<arg><channel><LoudVolume>%f</LoudVolume><RawVolume>%f</RawVolume>",
                              peakLeft > peakRight ? peakLeft : peakRight, raw);
            at = append_levels(text, at, left);
            at += snprintf(text + at, kTextSize - at, "</channel><channel>");
            at = append_levels(text, at, right);
            at += snprintf(text + at, kTextSize - at, "</channel></arg>");
            sent += (size_t)at;
        }
        batches[batch] = (now_us() - start) / kRunsPerBatch;
    }
    qsort(batches, kBatches, sizeof(double), by_value);
    printf("peer\t%.2f\t%zu\n%s\n", batches[kBatches / 2], sent, text);
    for (int c = 0; c < 2; ++c) {
        fftw_destroy_plan(plan[c]);
        fftw_free(out[c]);
        fftw_free(in[c]);
    }
    return 0;
}

#include "music/spectrum/RealFft.h"

#include <cmath>
#include <utility>

// A real transform of n values as a complex one of m = n/2 points (even values as real parts, odd values as
// imaginary parts): split-radix decimation in frequency, bit reversal, then the step that separates the
// spectra of the two interleaved halves.
//
// Work areas, for the largest n built so far (nb):
//   ip[0]            nb/4: doubles of twiddle factors in w[0 ..), cos and sin of 2 pi t / (nb/2), t < nb/8
//   ip[1]            nb/4: cosines of the post-processing in w[ip[0] ..), cos(2 pi j / nb), j < nb/4
//   ip[2 .. 2+nb/2)  bit reversal over log2(nb/2) bits
// A smaller n reads every s-th entry, and the reversal of k over fewer bits is the stored one shifted right.

namespace {

constexpr double kPi = 3.14159265358979323846;

bool IsPowerOfTwo(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

int Log2(int n)
{
    int bits = 0;
    while ((1 << bits) < n) {
        ++bits;
    }
    return bits;
}

struct Tables {
    const double* twiddle; // (cos, sin) pairs for a quarter turn of the built complex size
    int twiddleQuarter;    // entries in that quarter (built complex size / 4)
    const double* cosine;
    int cosineCount;
    const int* reversal;
    int reversalShift;
};

void BuildTwiddles(int n, int* ip, double* w)
{
    const int m = n / 2;
    const int quarter = m / 4;
    for (int t = 0; t < quarter; ++t) {
        const double angle = 2.0 * kPi * t / m;
        w[2 * t] = std::cos(angle);
        w[2 * t + 1] = std::sin(angle);
    }
    int* reversal = ip + 2;
    const int bits = Log2(m);
    for (int k = 0; k < m; ++k) {
        int r = 0;
        for (int b = 0; b < bits; ++b) {
            r |= ((k >> b) & 1) << (bits - 1 - b);
        }
        reversal[k] = r;
    }
    ip[0] = n / 4;
}

void BuildCosines(int n, int* ip, double* w)
{
    double* cosine = w + ip[0];
    for (int j = 0; j < n / 4; ++j) {
        cosine[j] = std::cos(2.0 * kPi * j / n);
    }
    ip[1] = n / 4;
}

// cos and sin of 2 pi u / (4 * quarter), u below three quarters of a turn.
inline void Twiddle(const Tables& t, int u, double& c, double& s)
{
    const int q = t.twiddleQuarter;
    if (u < q) {
        c = t.twiddle[2 * u];
        s = t.twiddle[2 * u + 1];
    } else if (u < 2 * q) {
        c = -t.twiddle[2 * (u - q) + 1];
        s = t.twiddle[2 * (u - q)];
    } else {
        c = -t.twiddle[2 * (u - 2 * q)];
        s = -t.twiddle[2 * (u - 2 * q) + 1];
    }
}

// In place on `len` complex points (interleaved), output in bit-reversed order. `stride` turns an index of
// this length into one of the twiddle table's full turn.
void SplitRadix(const Tables& t, double* a, int len, int stride)
{
    if (len == 1) {
        return;
    }
    if (len == 2) {
        const double r = a[0] - a[2];
        const double i = a[1] - a[3];
        a[0] += a[2];
        a[1] += a[3];
        a[2] = r;
        a[3] = i;
        return;
    }
    const int q = len / 4;
    for (int j = 0; j < q; ++j) {
        double* x0 = a + 2 * j;
        double* x1 = x0 + 2 * q;
        double* x2 = x1 + 2 * q;
        double* x3 = x2 + 2 * q;
        const double r1 = x0[0] - x2[0];
        const double s1 = x0[1] - x2[1];
        const double r2 = x1[0] - x3[0];
        const double s2 = x1[1] - x3[1];
        x0[0] += x2[0];
        x0[1] += x2[1];
        x1[0] += x3[0];
        x1[1] += x3[1];
        // (a - ib) W^j and (a + ib) W^3j with a = x0 - x2, b = x1 - x3, W = e^(-2 pi i / len).
        const double ur = r1 + s2;
        const double ui = s1 - r2;
        const double vr = r1 - s2;
        const double vi = s1 + r2;
        double c1;
        double sn1;
        double c3;
        double sn3;
        Twiddle(t, j * stride, c1, sn1);
        Twiddle(t, 3 * j * stride, c3, sn3);
        x2[0] = ur * c1 + ui * sn1;
        x2[1] = ui * c1 - ur * sn1;
        x3[0] = vr * c3 + vi * sn3;
        x3[1] = vi * c3 - vr * sn3;
    }
    SplitRadix(t, a, 2 * q, stride * 2);
    SplitRadix(t, a + 4 * q, q, stride * 4);
    SplitRadix(t, a + 6 * q, q, stride * 4);
}

void BitReverse(const Tables& t, double* a, int m)
{
    for (int k = 0; k < m; ++k) {
        const int r = t.reversal[k] >> t.reversalShift;
        if (k < r) {
            std::swap(a[2 * k], a[2 * r]);
            std::swap(a[2 * k + 1], a[2 * r + 1]);
        }
    }
}

// From Z = FFT of z[j] = x[2j] + i x[2j+1] to X: X[k] = E + W^k O, X[m-k] = conj(E - W^k O), where
// E = (Z[k] + conj Z[m-k]) / 2, O = (Z[k] - conj Z[m-k]) / 2i and W = e^(-2 pi i / n).
void SeparateHalves(const Tables& t, double* a, int n)
{
    const int m = n / 2;
    const int stride = t.cosineCount / (n / 4);
    const double z0r = a[0];
    const double z0i = a[1];
    a[0] = z0r + z0i;
    a[1] = z0r - z0i;
    for (int k = 1; k < m / 2; ++k) {
        double* zk = a + 2 * k;
        double* zc = a + 2 * (m - k);
        const double er = 0.5 * (zk[0] + zc[0]);
        const double ei = 0.5 * (zk[1] - zc[1]);
        const double orr = 0.5 * (zk[1] + zc[1]);
        const double oi = -0.5 * (zk[0] - zc[0]);
        const double c = t.cosine[k * stride];
        const double s = t.cosine[(n / 4 - k) * stride];
        const double wr = c * orr + s * oi;
        const double wi = c * oi - s * orr;
        zk[0] = er + wr;
        zk[1] = ei + wi;
        zc[0] = er - wr;
        zc[1] = -(ei - wi);
    }
    a[m + 1] = -a[m + 1];
}

} // namespace

bool RealFft(int n, int direction, double* data, int* ip, double* w)
{
    if (direction != kRealFftForward || !IsPowerOfTwo(n) || n < 2 || !data || !ip || !w) {
        return false;
    }
    if (n == 2) {
        const double x0 = data[0];
        data[0] = x0 + data[1];
        data[1] = x0 - data[1];
        return true;
    }
    if (n / 4 > ip[0]) {
        BuildTwiddles(n, ip, w);
        ip[1] = 0; // the cosines sit behind the twiddles, which have just grown
    }
    if (n / 4 > ip[1]) {
        BuildCosines(n, ip, w);
    }
    const int m = n / 2;
    const int builtComplex = 2 * ip[0];
    Tables t{w, builtComplex / 4, w + ip[0], ip[1], ip + 2, Log2(builtComplex / m)};
    SplitRadix(t, data, m, builtComplex / m);
    BitReverse(t, data, m);
    SeparateHalves(t, data, n);
    return true;
}

#pragma once
// Forward real discrete Fourier transform, in place. Portable: no Windows headers.

// The only direction offered: nothing in the board transforms back.
constexpr int kRealFftForward = 1;

// Transforms the n values of `data` (n a power of two, at least 2) into their spectrum:
//   data[0]           the sum of all inputs (0 Hz),
//   data[1]           the term at n/2,
//   data[2k], [2k+1]  real and imaginary part of bin k, k = 1 .. n/2-1 (X[k] = sum x[j] e^(-2 pi i j k / n)).
// `ip` (at least 2 + n/2 ints) and `w` (at least n/2 doubles) are the caller's work areas: ip[0] and ip[1]
// hold the sizes of the tables already built there (set ip[0] to 0 before the first call), the rest holds a
// bit-reversal table, the twiddle factors and the cosines of the real post-processing. Tables built for a
// larger n serve every smaller one. False, with `data` untouched, for a size or direction it does not handle.
bool RealFft(int n, int direction, double* data, int* ip, double* w);

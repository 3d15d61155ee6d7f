#!/usr/bin/env bash
# The spectrum benchmark, run by hand: the analyser's tick as the shipped program runs it (bench/SpectrumBench.cpp
# cross-built, under Wine) against FFTW's real transform of the same two channels of 2048 samples (the same
# source built natively beside FFTW, which the cross build cannot link), in one interleaved loop, the two sides
# taking turns at going first; each process times its own medians. Also the tick built natively, and the tick's
# share of the 50 ms timer period.
#   bench/spectrum_bench.sh <build-dir> [rounds]   (spectrum_bench and the native build's spectrum_bench built,
#                                                   the suite staged into <build-dir>/wine)
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: spectrum_bench.sh <build-dir> [rounds]}" && pwd)
rounds=${2:-5}
[ -x "$build/bench/spectrum_bench.exe" ] && [ -x "$build/native/spectrum_bench" ] ||
    { echo "spectrum_bench: build the spectrum_bench and daytide_native targets first" >&2; exit 2; }
. "$top/bench/bench_common.sh"
bench_prefix "$build/wine"
shipped() { /usr/lib/wine/wine "$build/bench/spectrum_bench.exe" tick </dev/null | tr -d '\r' | cut -f2; }
fftw() { "$build/native/spectrum_bench" fftw | cut -f2; }
ticks=()
transforms=()
for ((r = 0; r < rounds; ++r)); do
    if ((r % 2 == 0)); then
        ticks+=("$(shipped)")
        transforms+=("$(fftw)")
    else
        transforms+=("$(fftw)")
        ticks+=("$(shipped)")
    fi
done
tick=$(median "${ticks[@]}")
transform=$(median "${transforms[@]}")
native=$("$build/native/spectrum_bench" tick | cut -f2)
echo "Spectrum tick (2048 samples, 2 channels, 32 bands, XML text), median of $rounds interleaved rounds."
printf '%-44s %10.2f us\n' "tick, shipped build under Wine" "$tick"
printf '%-44s %10.2f us\n' "FFTW r2c of both channels, native" "$transform"
awk -v a="$tick" -v b="$transform" 'BEGIN { printf "%-44s %10.2f\n", "ratio tick / FFTW", a / b }'
printf '%-44s %10.2f us\n' "tick, built natively" "$native"
awk -v a="$tick" 'BEGIN { printf "%-44s %10.3f %%\n", "shipped tick'"'"'s share of the 50 ms period", 100 * a / 50000 }'

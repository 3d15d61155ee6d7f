#!/usr/bin/env bash
# The spectrum benchmark, run by hand: the analyser's whole tick as the shipped program runs it
# (bench/SpectrumBench.cpp cross-built, under Wine) against the same tick written plainly in C over FFTW
# (bench/SpectrumPeer.c, built here natively): the same two channels of 2048 samples in (a file written once,
# read by both), the weighting, both transforms, 32 bands at their edges, their levels and the "onPump" text
# out, which must be the same text on both sides. One interleaved loop, the two sides taking turns at going
# first; each process times its own medians. Also the tick built natively, FFTW's bare transform, and the
# tick's share of the 50 ms timer period.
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
cc -O2 -o "$work/spectrum_peer" "$top/bench/SpectrumPeer.c" $(pkg-config --cflags --libs fftw3) -lm
samples="$work/samples.bin"
"$build/native/spectrum_bench" samples "$samples"
winsamples=$(/usr/lib/wine/wine winepath.exe -w "$samples" 2>/dev/null | tr -d '\r')
shipped() { /usr/lib/wine/wine "$build/bench/spectrum_bench.exe" tick "$winsamples" </dev/null | tr -d '\r' >"$work/shipped.txt"; head -n1 "$work/shipped.txt" | cut -f2; }
peer() { "$work/spectrum_peer" "$samples" >"$work/peer.txt"; head -n1 "$work/peer.txt" | cut -f2; }
interleaved "$rounds" shipped peer
tick=$(median "${first_results[@]}")
whole=$(median "${second_results[@]}")
if ! cmp -s <(sed -n 2p "$work/shipped.txt") <(sed -n 2p "$work/peer.txt"); then
    echo "spectrum_bench: the two sides sent different texts:" >&2
    sed -n 2p "$work/shipped.txt" "$work/peer.txt" >&2
    exit 1
fi
native=$("$build/native/spectrum_bench" tick "$samples" | head -n1 | cut -f2)
transform=$("$build/native/spectrum_bench" fftw "$samples" | cut -f2)
echo "Spectrum tick (2048 samples, 2 channels, 32 bands, XML text), median of $rounds interleaved rounds;"
echo "both sides sent the same text."
printf '%-44s %10.2f us\n' "tick, shipped build under Wine" "$tick"
printf '%-44s %10.2f us\n' "the same tick in C over FFTW, native" "$whole"
awk -v a="$tick" -v b="$whole" 'BEGIN { printf "%-44s %10.2f\n", "ratio shipped tick / C tick", a / b }'
printf '%-44s %10.2f us\n' "tick, built natively" "$native"
printf '%-44s %10.2f us\n' "FFTW r2c of both channels alone, native" "$transform"
awk -v a="$tick" 'BEGIN { printf "%-44s %10.3f %%\n", "shipped tick'"'"'s share of the 50 ms period", 100 * a / 50000 }'

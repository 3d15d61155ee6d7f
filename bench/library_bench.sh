#!/usr/bin/env bash
# The library benchmark, run by hand: the board's load of a 10,000-track library (bench/LibraryBench.cpp's pair
# mode, cross-built, under Wine, through the registered service stand-in) against the same listing written
# plainly in C++ (bench/LibraryPeer.cpp, built here natively), on the same library file, in one interleaved
# loop, the two sides taking turns at going first. The stand-in's parse of its file (timed when the service
# opens) is the outside service's work and stands apart from the board's side; the peer's parse of the same
# file is timed apart likewise. Both sides must list the same groups and members.
#   bench/library_bench.sh <build-dir> [rounds] [tracks]   (library_bench built, the suite staged into
#                                                            <build-dir>/wine)
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: library_bench.sh <build-dir> [rounds] [tracks]}" && pwd)
rounds=${2:-7}
tracks=${3:-10000}
[ -x "$build/bench/library_bench.exe" ] || { echo "library_bench: build the library_bench target first" >&2; exit 2; }
. "$top/bench/bench_common.sh"
bench_prefix "$build/wine"
WINE=/usr/lib/wine/wine
c++ -O2 -std=c++17 -o "$work/library_peer" "$top/bench/LibraryPeer.cpp"
library="$work/library.txt"
winfile=$("$WINE" winepath.exe -w "$library" 2>/dev/null | tr -d '\r')
"$WINE" "$build/bench/library_bench.exe" write "$winfile" "$tracks" </dev/null
board() { "$WINE" "$build/bench/library_bench.exe" pair "$winfile" </dev/null | tr -d '\r'; }
peer() { "$work/library_peer" "$library"; }
interleaved "$rounds" board peer
ours=("${first_results[@]}")
theirs=("${second_results[@]}")
if [ "$(cut -f4,5 <<<"${ours[0]}")" != "$(cut -f4,5 <<<"${theirs[0]}")" ]; then
    echo "library_bench: the two sides listed different groups: ${ours[0]} / ${theirs[0]}" >&2
    exit 1
fi
open=$(median $(printf '%s\n' "${ours[@]}" | cut -f2))
load=$(median $(printf '%s\n' "${ours[@]}" | cut -f3))
parse=$(median $(printf '%s\n' "${theirs[@]}" | cut -f2))
list=$(median $(printf '%s\n' "${theirs[@]}" | cut -f3))
echo "Library of $tracks tracks ($(($(stat -c %s "$library") / 1000)) kB), median of $rounds interleaved rounds;"
echo "both sides listed $(cut -f4 <<<"${ours[0]}") groups of $(cut -f5 <<<"${ours[0]}") members in all."
printf '%-52s %10.1f ms\n' "board: load and document, service open (Wine)" "$load"
printf '%-52s %10.1f ms\n' "peer: the same listing in C++, native" "$list"
awk -v a="$load" -v b="$list" 'BEGIN { printf "%-52s %10.2f\n", "ratio board / peer", a / b }'
printf '%-52s %10.1f ms\n' "stand-in: its file read and parsed at open (Wine)" "$open"
printf '%-52s %10.1f ms\n' "peer: the same file parsed, native" "$parse"

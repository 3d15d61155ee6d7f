#!/usr/bin/env bash
# The iCalendar benchmark, run by hand: the shipped build's reader (bench/IcalBench.cpp's load, cross-built,
# under Wine) against libical's parser (bench/IcalPeer.c, built here natively) on the same generated 10 MB
# calendar file, in one interleaved loop, the two sides taking turns at going first; each times its own load
# of the bytes it has read. libical is no part of the build's set-up: a missing one is installed here when this
# runs as root.
#   bench/ical_bench.sh <build-dir> [rounds]   (ical_bench built, the suite staged into <build-dir>/wine)
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: ical_bench.sh <build-dir> [rounds]}" && pwd)
rounds=${2:-7}
if ! pkg-config --exists libical 2>/dev/null; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
        apt-get install -y --no-install-recommends libical-dev pkg-config >/dev/null
    else
        echo "ical_bench: libical is missing (apt-get install libical-dev)" >&2
        exit 2
    fi
fi
[ -x "$build/bench/ical_bench.exe" ] || { echo "ical_bench: build the ical_bench target first" >&2; exit 2; }
. "$top/bench/bench_common.sh"
bench_prefix "$build/wine"
WINE=/usr/lib/wine/wine
cc -O2 -o "$work/ical_peer" "$top/bench/IcalPeer.c" $(pkg-config --cflags --libs libical)
calendar="$work/calendar.ics"
winfile=$("$WINE" winepath.exe -w "$calendar" 2>/dev/null | tr -d '\r')
"$WINE" "$build/bench/ical_bench.exe" write "$winfile" </dev/null
board() { "$WINE" "$build/bench/ical_bench.exe" load "$winfile" </dev/null | tr -d '\r'; }
peer() { "$work/ical_peer" "$calendar"; }
ours=()
theirs=()
for ((r = 0; r < rounds; ++r)); do
    if ((r % 2 == 0)); then
        ours+=("$(board)")
        theirs+=("$(peer)")
    else
        theirs+=("$(peer)")
        ours+=("$(board)")
    fi
done
a=$(median $(printf '%s\n' "${ours[@]}" | cut -f2))
b=$(median $(printf '%s\n' "${theirs[@]}" | cut -f2))
echo "iCalendar load of a generated $(($(stat -c %s "$calendar") / 1000000)) MB calendar, median of $rounds interleaved rounds."
printf '%-40s %10.1f ms  (%s components)\n' "board's reader (shipped build, Wine)" "$a" "$(cut -f3 <<<"${ours[0]}")"
printf '%-40s %10.1f ms  (%s events)\n' "libical icalparser_parse_string" "$b" "$(cut -f3 <<<"${theirs[0]}")"
awk -v a="$a" -v b="$b" 'BEGIN { printf "%-40s %10.2f\n", "ratio board / libical", a / b }'

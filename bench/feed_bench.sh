#!/usr/bin/env bash
# The feed refresh benchmark, run by hand: bench/FeedBench.cpp under Wine (fetch, transform, merge and save of
# 50 feeds of 50 to 500 items), then xsltproc with the same style sheet on the same feed files, and a table of
# the ratios. xsltproc is no part of the build's set-up: install it by hand (apt-get install xsltproc).
#   bench/feed_bench.sh <build-dir>     (feed_bench built, the suite staged into <build-dir>/wine)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: feed_bench.sh <build-dir>}" && pwd)
command -v xsltproc >/dev/null || { echo "feed_bench: xsltproc is missing (apt-get install xsltproc)" >&2; exit 2; }
[ -x "$build/bench/feed_bench.exe" ] || { echo "feed_bench: build the feed_bench target first" >&2; exit 2; }
# Only a server started here is stopped here.
if [ "$("$top/tools/wineprefix.sh" start "$build/wine")" = started ]; then
    trap '"$top/tools/wineprefix.sh" stop "$build/wine"; rm -rf "$work"' EXIT
else
    trap 'rm -rf "$work"' EXIT
fi
work=$(mktemp -d)
eval "$("$top/tools/wineprefix.sh" env "$build/wine")"
WINE=/usr/lib/wine/wine
sheet="$top/data/feed2cache.xslt"
winpath() { "$WINE" winepath.exe -w "$1" 2>/dev/null | tr -d '\r'; }
# The feed library links the UI library, whose stand-in lies in the build.
export WINEPATH="$(winpath "$build/standins/plv")"
DISPLAY= "$WINE" "$build/bench/feed_bench.exe" "$(winpath "$work")" "$(winpath "$sheet")" </dev/null >"$work/board.tsv"

# xsltproc: the median of five whole runs per file, process start included, output written to a file as the
# board writes its own.
runs=5
for feed in "$work"/feeds/feed*.xml; do
    times=()
    for _ in $(seq $runs); do
        t0=$(date +%s%N)
        xsltproc -o "$work/out.xml" "$sheet" "$feed"
        t1=$(date +%s%N)
        times+=("$(( (t1 - t0) / 1000 ))")
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
done >"$work/xsltproc.txt"

echo "Feed refresh on the board (MSXML under Wine) against xsltproc, medians of $runs runs, milliseconds."
echo "transform = load + feed2cache.xslt + save; total = fetch + transform + merge and save."
tail -n +2 "$work/board.tsv" | paste - "$work/xsltproc.txt" | awk -F'\t' -v ratios="$work/ratios.txt" '
    BEGIN {
        printf "%5s %8s %8s %10s %8s %8s %9s %10s %10s\n", "items", "KiB", "fetch", "transform", "merge", "total",
               "xsltproc", "transf/xp", "total/xp"
    }
    {
        xp = $8 / 1000.0
        printf "%5d %8.1f %8.2f %10.2f %8.2f %8.2f %9.2f %10.2f %10.2f\n", $2, $3 / 1024, $4, $5, $6, $7, xp,
               $5 / xp, $7 / xp
        printf "%.4f %.4f\n", $5 / xp, $7 / xp > ratios
    }'
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf 'median over %d feeds: transform/xsltproc %.2f, total/xsltproc %.2f\n' "$(wc -l <"$work/ratios.txt")" \
    "$(cut -d' ' -f1 "$work/ratios.txt" | median)" "$(cut -d' ' -f2 "$work/ratios.txt" | median)"

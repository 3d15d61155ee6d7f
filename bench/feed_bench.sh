#!/usr/bin/env bash
# The feed refresh benchmark, run by hand: bench/FeedBench.cpp under Wine (fetch, transform, merge and save of
# 50 feeds of 50 to 500 items, merged at the board's default item limit) and xsltproc with the same style sheet
# on the same feed bytes, timed in one interleaved loop: every round refreshes each feed once on the board, then
# runs xsltproc once on that feed. xsltproc's own times (--timing: the document's parse, the transform and the
# save, its style sheet's compile apart, as the board compiles its sheet once) stand beside ours, and its whole
# process time beside them. xsltproc is no part of the build's set-up: install it by hand (apt-get install
# xsltproc).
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
coproc BENCH { DISPLAY= "$WINE" "$build/bench/feed_bench.exe" "$(winpath "$work")" "$(winpath "$sheet")"; }
read -r ready <&"${BENCH[0]}"
[ "${ready%$'\r'}" = ready ] || { echo "feed_bench: the board's side did not start" >&2; exit 1; }
runs=5
feeds=50
for run in $(seq $runs); do
    for ((feed = 0; feed < feeds; feed++)); do
        echo "$feed" >&"${BENCH[1]}"
        IFS= read -r line <&"${BENCH[0]}"
        input=$(printf '%s/feeds/feed%02d.xml' "$work" "$feed")
        t0=$(date +%s%N)
        timing=$(xsltproc --timing -o "$work/out.xml" "$sheet" "$input" 2>&1 >/dev/null)
        t1=$(date +%s%N)
        own=$(awk '/^Parsing document|^Running stylesheet|^Saving result/ { s += $(NF - 1) } END { print s + 0 }' \
            <<<"$timing")
        printf '%s\t%s\t%s\n' "${line%$'\r'}" "$own" "$(( (t1 - t0) / 1000 ))"
    done
done >"$work/rounds.tsv"
exec {BENCH[1]}>&-
wait "$BENCH_PID" || true

echo "Feed refresh on the board (MSXML under Wine) against xsltproc, one interleaved loop, medians of $runs rounds, ms."
echo "transform = load + feed2cache.xslt + save; total = fetch + transform + merge and save (item limit 50);"
echo "ui = the merge's share of the user-interface thread (the documents are read on the worker);"
echo "xp = xsltproc's own parse + transform + save (--timing, whole milliseconds); xp proc = its whole process."
sort -t$'\t' -k1,1n "$work/rounds.tsv" | awk -F'\t' -v runs=$runs -v ratios="$work/ratios.txt" '
    function median(list,    n, v, i, j, t) {
        n = split(list, v, " ")
        for (i = 2; i <= n; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
        return v[int((n + 1) / 2)]
    }
    BEGIN {
        printf "%5s %7s %7s %9s %7s %7s %6s %8s %9s %9s %6s\n", "items", "KiB", "fetch", "transform", "merge", "total",
               "xp", "xp proc", "transf/xp", "total/xp", "ui"
    }
    {
        f = $1; items[f] = $2; kib[f] = $3 / 1024
        fe[f] = fe[f] " " $4; tr[f] = tr[f] " " $5; me[f] = me[f] " " $6; to[f] = to[f] " " $7
        ui[f] = ui[f] " " $8; xp[f] = xp[f] " " $9; pr[f] = pr[f] " " $10 / 1000.0
        if (!(f in seen)) { seen[f] = 1; order[++count] = f }
    }
    END {
        for (k = 1; k <= count; k++) {
            f = order[k]
            x = median(xp[f]); if (x < 0.5) x = 0.5
            t = median(tr[f]); a = median(to[f])
            printf "%5d %7.1f %7.2f %9.2f %7.2f %7.2f %6.1f %8.2f %9.2f %9.2f %6.2f\n", items[f], kib[f],
                   median(fe[f]), t, median(me[f]), a, median(xp[f]), median(pr[f]), t / x, a / x, median(ui[f])
            printf "%.4f %.4f %.4f\n", t / x, a / x, t / median(pr[f]) > ratios
        }
    }'
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf 'median over %d feeds: transform/xp %.2f, total/xp %.2f, transform/xp proc %.2f\n' \
    "$(wc -l <"$work/ratios.txt")" "$(cut -d' ' -f1 "$work/ratios.txt" | median)" \
    "$(cut -d' ' -f2 "$work/ratios.txt" | median)" "$(cut -d' ' -f3 "$work/ratios.txt" | median)"

#!/usr/bin/env bash
# The style sheet benchmark, run by hand: two versions of data/feed2cache.xslt under Wine's MSXML, compiled as
# the board compiles its sheet, on the same feed documents in one interleaved loop (feed_bench.exe sheets): the
# bench feeds of 50, 500 and 5,000 items, two feeds of date texts (the usual forms on a grid, odd ones, ISO
# dates) and every feed of the tests' fixtures. It fails when the two outputs differ on any feed, so a faster
# sheet that is kept writes the same caches as the one before.
#   bench/sheet_bench.sh <build-dir> [rounds] [old revision]
#     old = data/feed2cache.xslt at that git revision (default HEAD), new = the file in the work tree.
#     (feed_bench built, the suite staged into <build-dir>/wine)
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: sheet_bench.sh <build-dir> [rounds] [old revision]}" && pwd)
rounds=${2:-9}
revision=${3:-HEAD}
[ -x "$build/bench/feed_bench.exe" ] || { echo "sheet_bench: build the feed_bench target first" >&2; exit 2; }
work=$(mktemp -d)
stop_wine=false
cleanup() {
    if $stop_wine; then
        "$top/tools/wineprefix.sh" stop "$build/wine"
    fi
    rm -rf "$work"
}
trap cleanup EXIT
git -C "$top" show "$revision:data/feed2cache.xslt" >"$work/old.xslt"
cp "$top/data/feed2cache.xslt" "$work/new.xslt"
mkdir "$work/fixtures"
cp "$top"/tests/modules/feeds/fixtures/*.xml "$top"/tests/modules/feeds/fixtures/*.rdf "$work/fixtures/"
for file in "$top"/tests/modules/feeds/fixtures/load/*; do
    cp "$file" "$work/fixtures/load-$(basename "$file")"
done
if [ "$("$top/tools/wineprefix.sh" start "$build/wine")" = started ]; then
    stop_wine=true
fi
eval "$("$top/tools/wineprefix.sh" env "$build/wine")"
WINE=/usr/lib/wine/wine
winpath() { "$WINE" winepath.exe -w "$1" 2>/dev/null | tr -d '\r'; }
export WINEPATH="$(winpath "$build/standins/plv")"
echo "feed2cache.xslt at $revision (old) against the work tree's (new), $rounds interleaved rounds under Wine's MSXML;"
echo "load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; medians, ms:"
DISPLAY= "$WINE" "$build/bench/feed_bench.exe" sheets "$(winpath "$work/old.xslt")" "$(winpath "$work/new.xslt")" \
    "$rounds" "$(winpath "$work/fixtures")" </dev/null | tr -d '\r'

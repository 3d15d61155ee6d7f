#!/usr/bin/env bash
# The photo benchmark, run by hand: bench/PhotoBench.cpp under Wine (one worker pass over 100 pictures of
# 4000 x 3000, and MergeAndSave of 1,000 entries), then ImageMagick's convert on the same pictures to the
# same size (1280 x 960) and quality (100), one process a picture on one thread, and the ratio.
# ImageMagick is no part of the build's set-up: install it by hand (apt-get install imagemagick).
#   bench/photo_bench.sh <build-dir>     (photo_bench built, the suite staged into <build-dir>/wine)
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: photo_bench.sh <build-dir>}" && pwd)
command -v convert >/dev/null || { echo "photo_bench: convert is missing (apt-get install imagemagick)" >&2; exit 2; }
[ -x "$build/bench/photo_bench.exe" ] || { echo "photo_bench: build the photo_bench target first" >&2; exit 2; }
# Only a server started here is stopped here.
if [ "$("$top/tools/wineprefix.sh" start "$build/wine")" = started ]; then
    trap '"$top/tools/wineprefix.sh" stop "$build/wine"; rm -rf "$work"' EXIT
else
    trap 'rm -rf "$work"' EXIT
fi
work=$(mktemp -d)
eval "$("$top/tools/wineprefix.sh" env "$build/wine")"
WINE=/usr/lib/wine/wine
winpath() { "$WINE" winepath.exe -w "$1" 2>/dev/null | tr -d '\r'; }
DISPLAY= "$WINE" "$build/bench/photo_bench.exe" "$(winpath "$work")" </dev/null >"$work/board.tsv"
value() { tr -d '\r' <"$work/board.tsv" | awk -F'\t' -v k="$1" '$1 == k { print $2 }'; }

mkdir "$work/magick"
t0=$(date +%s%N)
for picture in "$work"/Pictures/*.jpg; do
    MAGICK_THREAD_LIMIT=1 convert "$picture" -resize 1280x960 -quality 100 "$work/magick/$(basename "$picture")"
done
t1=$(date +%s%N)
magick=$(( (t1 - t0) / 1000000 ))
count=$(ls "$work"/Pictures/*.jpg | wc -l)

echo "Photo worker pass (GDI+ under Wine) against ImageMagick convert, $count pictures of 4000 x 3000 to 1280 x 960."
printf '%-34s %10.1f ms  (%s copies)\n' "board pass (load, prepare, save)" "$(value pass_ms)" "$(value copies)"
printf '%-34s %10.1f ms\n' "convert -resize, one thread" "$magick"
awk -v a="$(value pass_ms)" -v b="$magick" 'BEGIN { printf "%-34s %10.2f\n", "ratio board / convert", a / b }'
printf '%-34s %10.1f ms  (%s entries, median of 5)\n' "MergeAndSave" "$(value merge_ms)" "$(value entries)"

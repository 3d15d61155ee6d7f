#!/usr/bin/env bash
# The photo benchmark, run by hand: one slideshow copy of a 4000 x 3000 JPEG (1280 x 960), the board's whole
# process (bench/PhotoBench.cpp's copy, under Wine) against ImageMagick's convert on one thread on the same
# bytes to the same size and the quality the board's copy really has (Wine's encoder keeps its own), in one
# interleaved loop, the two sides taking turns at going first; then the copy's steps in the board's process
# (GDI+'s DrawImage scaling against the board's own) and MergeAndSave of 1,000 entries.
# ImageMagick is no part of the build's set-up; a missing one is installed here when this runs as root.
#   bench/photo_bench.sh <build-dir> [rounds]   (photo_bench built, the suite staged into <build-dir>/wine)
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: photo_bench.sh <build-dir> [rounds]}" && pwd)
rounds=${2:-7}
if ! command -v convert >/dev/null || ! command -v identify >/dev/null; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
        apt-get install -y --no-install-recommends imagemagick >/dev/null
    else
        echo "photo_bench: convert is missing (apt-get install imagemagick)" >&2
        exit 2
    fi
fi
# The program itself, not a wrapper in front of it that would add its own start to every round.
convert=/usr/bin/convert
[ -x "$convert" ] || convert=$(command -v convert)
[ -x "$build/bench/photo_bench.exe" ] || { echo "photo_bench: build the photo_bench target first" >&2; exit 2; }
. "$top/bench/bench_common.sh"
bench_prefix "$build/wine"
WINE=/usr/lib/wine/wine
winpath() { "$WINE" winepath.exe -w "$1" 2>/dev/null | tr -d '\r'; }
bench() { DISPLAY= "$WINE" "$build/bench/photo_bench.exe" "$@" </dev/null; }
source="$work/source.jpg"
bench picture "$(winpath "$source")"
bench copy "$(winpath "$source")" "$(winpath "$work/board.jpg")"
size=$(identify -format '%wx%h' "$work/board.jpg")
quality=$(identify -format '%Q' "$work/board.jpg")
now_ms() { echo $(($(date +%s%N) / 1000000)); }
board_copy() {
    local t0
    t0=$(now_ms)
    bench copy "$(winpath "$source")" "$(winpath "$work/board.jpg")"
    board_times+=($(($(now_ms) - t0)))
}
magick_copy() {
    local t0
    t0=$(now_ms)
    MAGICK_THREAD_LIMIT=1 "$convert" "$source" -resize "$size" -quality "$quality" "$work/magick.jpg"
    magick_times+=($(($(now_ms) - t0)))
}
board_times=()
magick_times=()
for ((r = 0; r < rounds; ++r)); do
    if ((r % 2 == 0)); then
        board_copy
        magick_copy
    else
        magick_copy
        board_copy
    fi
done
board=$(median "${board_times[@]}")
magick=$(median "${magick_times[@]}")
echo "Slideshow copy of a 4000 x 3000 JPEG to $size at quality $quality (the board's copy has it), whole process,"
echo "median of $rounds interleaved rounds."
printf '%-40s %10d ms\n' "board (Wine, GDI+ decode and encode)" "$board"
printf '%-40s %10d ms\n' "convert -resize, one thread" "$magick"
awk -v a="$board" -v b="$magick" 'BEGIN { printf "%-40s %10.2f\n", "ratio board / convert", a / b }'
echo
echo "The copy's steps in the board's process (medians):"
bench steps "$(winpath "$source")" | tr -d '\r' | awk -F'\t' '{ printf "%-40s %10.1f ms\n", $1, $2 }'
mkdir "$work/merge"
bench merge "$(winpath "$work/merge")" | tr -d '\r' | awk -F'\t' '{ printf "%-40s %10s\n", $1, $2 }'

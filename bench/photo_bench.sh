#!/usr/bin/env bash
# The photo benchmark, run by hand: the copies the board makes of a 4000 x 3000 JPEG with fine detail (a fractal
# picture with grain, thin lines, text and one-pixel patterns, made here by ImageMagick with fixed seeds): the
# slideshow copy (1280 wide) and the album art (256), and 64 wide. At each width the board's whole process
# (bench/PhotoBench.cpp's copy, under Wine) against ImageMagick's convert -resize on one thread on the same bytes
# to the same size and the quality the board's copy really has (Wine's encoder keeps its own), in one
# interleaved loop, the two sides taking turns at going first; and the PSNR of the board's copy against
# ImageMagick's. Then the copy's steps in the board's process (GDI+'s DrawImage scaling against the board's
# own) and MergeAndSave of 1,000 entries.
# ImageMagick is installed by tools/setup.sh; a missing one is installed here when this runs as root.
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
"$convert" -seed 7 -size 4000x3000 plasma:fractal \( -size 4000x3000 xc:gray50 -seed 3 +noise Random -blur 0x0.8 \) \
    -compose blend -define compose:args=35 -composite -compose over -fill none -stroke white -strokewidth 1 \
    -draw "line 2400,200 2400,1200" -stroke black -strokewidth 3 -draw "circle 2000,1500 2000,300" \
    -draw "rectangle 300,300 1200,2500" -fill white -stroke none -font /usr/share/wine/fonts/tahoma.ttf -pointsize 40 \
    -draw "text 100,2800 'The quick brown fox jumps over the lazy dog 0123456789'" \
    \( -size 700x700 pattern:gray50 \) -geometry +2900+1800 -composite \
    \( -size 700x700 pattern:hs_diagcross \) -geometry +2900+900 -composite \
    \( -size 600x500 pattern:hs_vertical \) -geometry +1400+2300 -composite -quality 95 "$source"
now_ms() { echo $(($(date +%s%N) / 1000000)); }
echo "Copies of a 4000 x 3000 JPEG, whole process, median of $rounds interleaved rounds; PSNR of the board's copy"
echo "against convert's (RGB, dB)."
printf '%-6s %-10s %8s %10s %12s %8s %8s\n' width size quality "board ms" "convert ms" ratio PSNR
for bound in 0 256 64; do
    bench copy "$(winpath "$source")" "$(winpath "$work/board.jpg")" "$bound"
    size=$(identify -format '%wx%h' "$work/board.jpg")
    quality=$(identify -format '%Q' "$work/board.jpg")
    # Each prints how many milliseconds its whole process took.
    board_copy() {
        local t0
        t0=$(now_ms)
        bench copy "$(winpath "$source")" "$(winpath "$work/board.jpg")" "$bound"
        echo $(($(now_ms) - t0))
    }
    magick_copy() {
        local t0
        t0=$(now_ms)
        MAGICK_THREAD_LIMIT=1 "$convert" "$source" -resize "$size!" -quality "$quality" "$work/magick.jpg"
        echo $(($(now_ms) - t0))
    }
    interleaved "$rounds" board_copy magick_copy
    board=$(median "${first_results[@]}")
    magick=$(median "${second_results[@]}")
    psnr=$(compare -metric PSNR "$work/board.jpg" "$work/magick.jpg" null: 2>&1 || true)
    printf '%-6s %-10s %8s %10d %12d %8.2f %8.2f\n' "${size%x*}" "$size" "$quality" "$board" "$magick" \
        "$(awk -v a="$board" -v b="$magick" 'BEGIN { print a / b }')" "$psnr"
done
echo
echo "The copy's steps in the board's process (medians):"
bench steps "$(winpath "$source")" | tr -d '\r' | awk -F'\t' '{ printf "%-40s %10.1f ms\n", $1, $2 }'
mkdir "$work/merge"
bench merge "$(winpath "$work/merge")" | tr -d '\r' | awk -F'\t' '{ printf "%-40s %10s\n", $1, $2 }'

#!/usr/bin/env bash
# The memory cost of a change of tune, run by hand: bench/MusicMemoryBench.cpp under Wine, one process per way of
# changing tune (the same number of changes, each played for the same time), and for each the growth per change of
# the anonymous resident memory and of the bytes in use in the Windows heaps, taken between the first report (the
# first changes load what stays loaded) and the last. The ways: no music (the floor), Wine's DirectShow alone doing
# the framework stand-in's calls (a graph on the file to the sound renderer, run, stop, release), the same never
# run, the parser alone for the Null Renderer, the sound renderer alone, and the music controller over the
# framework stand-in; the last line sets the controller against Wine's DirectShow alone.
#   bench/music_memory_bench.sh <build-dir> [changes] [play ms]   (default 300 changes of 200 ms; music_memory_bench
#                                                                  built)
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: music_memory_bench.sh <build-dir> [changes] [play ms]}" && pwd)
changes=${2:-300}
playMs=${3:-200}
exe="$build/bench/music_memory_bench.exe"
[ -x "$exe" ] || { echo "music_memory_bench: build the music_memory_bench target first" >&2; exit 2; }
. "$top/bench/bench_common.sh"
bench_prefix "$build/wine"
# No sound card: the sound renderer plays to ALSA's null device, as the run command's board does.
printf '</usr/share/alsa/alsa.conf>\npcm.!default { type null }\n' >"$work/alsa-null.conf"
export ALSA_CONFIG_PATH="$work/alsa-null.conf"
every=$((changes / 6 > 0 ? changes / 6 : 1))
echo "Memory per change of tune: $changes changes of $playMs ms each; load $(cut -d' ' -f1-3 /proc/loadavg)."
printf '%-12s %16s %16s %8s  %s\n' "way" "anon KB/change" "heap KB/change" "threads" "what it does"
declare -A anon
for mode in idle graph parse parse-null renderer controller; do
    case $mode in
        idle) what="no music, the same time spent" ;;
        graph) what="Wine's DirectShow alone: graph to the sound renderer, run, stop, release" ;;
        parse) what="the same graph built and released, never run" ;;
        parse-null) what="the file's parser for the Null Renderer, never run (no sound device)" ;;
        renderer) what="the sound renderer alone, made and released" ;;
        controller) what="the music controller over the framework stand-in: open, play, spectrum reads, stop" ;;
    esac
    /usr/lib/wine/wine "$exe" "$mode" "$changes" "$playMs" "$every" </dev/null 2>/dev/null | tr -d '\r' >"$work/$mode.txt" ||
        { cat "$work/$mode.txt" >&2; echo "music_memory_bench: $mode failed" >&2; exit 1; }
    # Rows: change, resident KB, anonymous KB, heap KB, threads; the first after 0 is the base.
    read -r a h t < <(awk '$1 ~ /^[0-9]+$/ && NF == 5 && $1 > 0 { if (!base) { base = $1; a0 = $3; h0 = $4 } last = $1; a = $3; h = $4; t = $5 }
        END { n = last - base; printf "%.2f %.2f %d\n", n ? (a - a0) / n : 0, n ? (h - h0) / n : 0, t }' "$work/$mode.txt")
    anon[$mode]=$a
    printf '%-12s %16s %16s %8s  %s\n' "$mode" "$a" "$h" "$t" "$what"
done
awk -v c="${anon[controller]}" -v g="${anon[graph]}" 'BEGIN {
    printf "controller / Wine DirectShow alone, anonymous growth per change: %s\n", (g > 0 ? sprintf("%.2f", c / g) : "-") }'
echo "Load $(cut -d' ' -f1-3 /proc/loadavg)."

#!/usr/bin/env bash
# The memory benchmark, run by hand: the demo board (tools/run.sh, headless) playing the demo movie and then, for the
# given minutes, a refresh of the demo's channels and the next song every 30 s, with a tune playing all the time:
# when a move past the album's last tune or the album's end leaves the player stopped or paused, the movie starts
# the album again, as a person would. The board's resident memory and its anonymous share (/proc/<pid>/smaps) are
# sampled every 30 s, each with the music status the movie last got, and at the end the share of samples with
# the music playing and the mappings that hold the most anonymous memory are listed (a PE image's sections that
# Wine read into memory count as anonymous). With "feeds" after the minutes the board plays no music (the movie
# starts none and moves none), and only the channels are refreshed: what the board costs without the music.
#   bench/memory_bench.sh <build-dir> [minutes] [music|feeds]    (default 10, music)
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: memory_bench.sh <build-dir> [minutes]}" && pwd)
minutes=${2:-10}
what=${3:-music}
case $what in music | feeds) ;; *) echo "memory_bench: music or feeds, not $what" >&2; exit 2 ;; esac
prefix="$build/wine-run/prefix"
work=$(mktemp -d)
run=
# Only the run started here is ended here; it ends its board, its server and its prefix's server itself.
trap '[ -z "$run" ] || kill "$run" 2>/dev/null || true; [ -z "$run" ] || wait "$run" 2>/dev/null || true; rm -rf "$work"' EXIT
demo="$top/data/Modules/main.swf"
movie="$work/main.swf"
restart=$'fscommand\t_root.music\t<arg><msg>controlMusicPlayer</msg><command>SetTrack</command><value>0</value></arg>'
move=$'fscommand\t_root.music\t<arg><msg>controlMusicPlayer</msg><command>MoveTrack</command><value>1</value></arg>'
if [ "$what" = music ]; then
    cp "$demo" "$movie"
else
    grep -vxF "$restart" "$demo" >"$movie"
    move=
fi
refresh=$(grep -m1 $'^fscommand\t_root.news\t<arg><msg>getRSS' "$demo")
rounds=$((minutes * 2))
for ((i = 0; i < rounds; ++i)); do
    printf 'wait 30000\n%s\n%s\n' "$refresh" "$move" >>"$movie"
done
[ "$what" = feeds ] || printf 'on onMusicStatusChanged status=%s\n%s\nend\n' Stop "$restart" Pause "$restart" >>"$movie"
log="$build/wine-run/flash-calls.log"
DAYTIDE_BUILD_DIR="$build" DAYTIDE_RUN_SECONDS=$((minutes * 60 + 60)) DAYTIDE_DEMO_MOVIE="$movie" \
    "$top/tools/run.sh" >"$work/run.log" 2>&1 &
run=$!
board=
for ((i = 0; i < 600; ++i)); do
    [ -z "$board" ] || break
    sleep 0.5
    for p in $(pgrep -f 'Pellux Daytide/Pelday.exe' 2>/dev/null); do
        if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$prefix" &&
            ! tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -q '^timeout '; then
            board=$p
        fi
    done
done
[ -n "$board" ] || { tail -n 20 "$work/run.log" >&2; echo "memory_bench: the board did not start" >&2; exit 1; }
if [ "$what" = music ]; then
    echo "The demo board's memory (MB), then a refresh and the next song every 30 s for $minutes min; load $(cut -d' ' -f1-3 /proc/loadavg):"
else
    echo "The demo board's memory (MB) without music, then a refresh every 30 s for $minutes min; load $(cut -d' ' -f1-3 /proc/loadavg):"
fi
printf '%6s %8s %10s  %s\n' "s" "resident" "anonymous" "music"
start=$(date +%s)
# The music status of the latest notice in the call log.
music_status() {
    awk -F'\t' '$1 == "SetVariable" { value = $3 } $1 == "TCallLabel" && $3 == "onMusicStatusChanged" { last = value }
        END { print last }' "$log" 2>/dev/null | sed -n 's/.* status="\([^"]*\)".*/\1/p'
}
samples=0
playing=0
for ((i = 0; i <= rounds; ++i)); do
    [ "$i" = 0 ] && sleep 20 || sleep 30
    kill -0 "$board" 2>/dev/null || break
    cp "/proc/$board/smaps" "$work/smaps" 2>/dev/null || break
    music=$(music_status)
    music=${music:--}
    samples=$((samples + 1))
    [ "$music" != Play ] || playing=$((playing + 1))
    awk -v s=$(($(date +%s) - start)) -v m="$music" '/^Rss:/ { r += $2 } /^Anonymous:/ { a += $2 }
        END { printf "%6d %8.1f %10.1f  %s\n", s, r / 1024, a / 1024, m }' "$work/smaps"
done
echo "The music played at $playing of $samples samples ($((samples ? playing * 100 / samples : 0)) %); load $(cut -d' ' -f1-3 /proc/loadavg)."
echo "The mappings that held the most anonymous memory at the last sample (MB; [anon]: not a file's):"
python3 - "$work/smaps" <<'PY'
import collections, re, sys
rows = collections.defaultdict(lambda: [0, 0])
name = None
for line in open(sys.argv[1]):
    m = re.match(r'^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$', line)
    if m:
        name = m.group(1).split('/')[-1] or '[anon]'
    elif line.startswith('Anonymous:'):
        rows[name][0] += int(line.split()[1])
    elif line.startswith('Rss:'):
        rows[name][1] += int(line.split()[1])
for name, (anon, rss) in sorted(rows.items(), key=lambda kv: -kv[1][0])[:12]:
    print(f"{anon / 1024:8.1f} anonymous {rss / 1024:8.1f} resident  {name}")
PY

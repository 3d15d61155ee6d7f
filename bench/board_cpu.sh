#!/usr/bin/env bash
# The running board's cost, run by hand: CPU seconds per minute of the board's process and of its prefix's
# Wine server, while the demo's music plays and after it has stopped (the first album stops by itself after its
# three tunes, about two minutes), on a virtual X display (the demo board drawn) and headless (Wine's null
# driver, where nothing is drawn: the product's own cost). One minute is measured of each; the board is the
# README's run command, tools/run.sh, in its prefix <build-dir>/wine-run. Under each figure of the board its
# threads' shares, by name: the window's thread (the process's first, which runs the board's message loop),
# the threads Wine names (its sound mixer, the ALSA timer, GStreamer's streaming threads, ...), the threads
# without a name together, and what threads that ended during the minute took (a tune's mixer thread ends
# with the tune). The threads are read once a second, so an ended thread's last second is among the ended.
#   bench/board_cpu.sh [<build-dir> [desktop|headless]]   (both modes when none is named)
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
prefix="$build/wine-run/prefix"
log="$build/wine-run/flash-calls.log"
ticks=$(getconf CLK_TCK)
run=
xvfb=
finish() {
    [ -z "$run" ] || { kill -TERM "$run" 2>/dev/null; wait "$run" 2>/dev/null || true; }
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
}
trap finish EXIT
mkdir -p "$build/wine-run"

board_pid() {
    local exe pid
    for exe in $(find /proc -mindepth 2 -maxdepth 2 -name exe -lname '/usr/lib/wine/*' 2>/dev/null); do
        pid=${exe#/proc/}; pid=${pid%/exe}
        grep -qzxF "WINEPREFIX=$prefix" "/proc/$pid/environ" 2>/dev/null || continue
        tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q 'Pelday\.exe' && { echo "$pid"; return 0; }
    done
    return 1
}
# User and system time of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
# The status of the latest music notice the movie got.
music_status() {
    awk -F'\t' '$1 == "SetVariable" { value = $3 } $1 == "TCallLabel" && $3 == "onMusicStatusChanged" { last = value }
        END { print last }' "$log" 2>/dev/null | sed -n 's/.* status="\([^"]*\)".*/\1/p'
}
wait_for() { # <seconds> <command...>
    local bound=$1 i
    shift
    for ((i = 0; i < bound * 2; ++i)); do
        "$@" && return 0
        sleep 0.5
    done
    return 1
}
playing() { [ "$(music_status)" = Play ]; }
stopped() { local s; s=$(music_status); [ -n "$s" ] && [ "$s" != Play ]; }

# "<tid> <ticks> <name>" for each thread of a process, ticks of user and system time (the name, between the
# first "(" and the last ") ", may hold blanks and parentheses).
thread_ticks() {
    local stat
    for stat in /proc/"$1"/task/*/stat; do
        cat "$stat" 2>/dev/null || true
    done | awk '{ from = index($0, "("); to = match($0, /\) [A-Z] /)
        name = substr($0, from + 1, to - from - 1); split(substr($0, to + 2), f, " ")
        print $1, f[12] + f[13], name }'
}

# One minute of the board and of the server: "<board s/min> <server s/min> <call log lines/min>", then one
# line "<thread> <s/min>" per thread or group of the board, the largest first.
measure() {
    local board=$1 server=$2 b0 s0 l0 b1 s1 l1 samples i
    samples=$(mktemp)
    b0=$(cpu_ticks "$board"); s0=$(cpu_ticks "$server"); l0=$(wc -l <"$log")
    for ((i = 0; i <= 60; ++i)); do
        thread_ticks "$board" | sed "s/^/$i /" >>"$samples"
        ((i == 60)) || sleep 1
    done
    b1=$(cpu_ticks "$board"); s1=$(cpu_ticks "$server"); l1=$(wc -l <"$log")
    awk -v b=$((b1 - b0)) -v s=$((s1 - s0)) -v t="$ticks" -v l=$((l1 - l0)) \
        'BEGIN { printf "%6.2f %6.2f %6d\n", b / t, s / t, l }'
    # Each thread's ticks from its first reading (0 for one born during the minute) to its last, summed by what
    # the thread is: the digits of a name go (GStreamer numbers its elements anew for each tune).
    awk -v board="$board" -v t="$ticks" -v total=$((b1 - b0)) '
        { tid = $2; if (!(tid in last)) { first[tid] = ($1 == 0) ? $3 : 0 }
          last[tid] = $3; seen[tid] = $1; name = $4; for (i = 5; i <= NF; ++i) name = name " " $i
          names[tid] = name; if ($1 > end) end = $1 }
        END {
            for (tid in last) {
                name = names[tid]; gsub(/[0-9]+/, "", name)
                if (tid == board) group = "window (the first thread)"
                else if (name == "wine_dsound_mix") group = "Wine sound mixer (wine_dsound_mix)"
                else if (name == "winealsa_timer") group = "Wine ALSA timer (winealsa_timer)"
                else if (name ~ /^Pelday\.exe$/) group = "unnamed threads"
                else group = name
                share[group] += last[tid] - first[tid]; counted += last[tid] - first[tid]
                threads[group]++; if (seen[tid] < end) ended[group]++
            }
            # What the readings missed: the last second of the threads that ended.
            if (total > counted) { share["ended threads, last second"] = total - counted }
            for (group in share) {
                if (share[group] == 0) continue
                count = threads[group] ? threads[group] " thread" (threads[group] > 1 ? "s" : "") : ""
                if (ended[group]) count = count ", " ended[group] " ended"
                printf "%s%s\t%.2f\n", group, count == "" ? "" : " [" count "]", share[group] / t
            }
        }' "$samples" | sort -t$'\t' -k2,2nr
    rm -f "$samples"
}

report() { # <mode> <music> <board> <server>
    local figures
    figures=$(measure "$3" "$4")
    printf '%-9s %-14s %s\n' "$1" "$2" "$(head -n 1 <<<"$figures")"
    tail -n +2 <<<"$figures" | awk -F'\t' '{ printf "%-12s %-48s %6.2f\n", "", $1, $2 }'
}

no_board() { ! board_pid >/dev/null; }

one() { # <desktop|headless>
    local mode=$1 display board server
    # The board of the mode before may still be on its way out: it would be taken for this one's.
    wait_for 60 no_board || { echo "board_cpu: the last board did not end" >&2; exit 1; }
    if [ "$mode" = desktop ]; then
        exec 3< <(exec Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null)
        xvfb=$!
        read -r -t 30 display <&3 || { echo "board_cpu: no virtual display" >&2; exit 1; }
        DISPLAY=:$display DAYTIDE_BUILD_DIR="$build" "$top/tools/run.sh" >"$build/wine-run/bench-run.log" 2>&1 &
    else
        env -u DISPLAY DAYTIDE_BUILD_DIR="$build" DAYTIDE_RUN_SECONDS=600 "$top/tools/run.sh" \
            >"$build/wine-run/bench-run.log" 2>&1 &
    fi
    run=$!
    wait_for 600 board_pid >/dev/null || { echo "board_cpu: no board started" >&2; exit 1; }
    server=$(cat "$build/wine-run/server.pid")
    wait_for 120 playing || { echo "board_cpu: the demo music did not play" >&2; exit 1; }
    # Taken once the music plays: a second start of the program that the first one ends is gone by then.
    board=$(board_pid)
    sleep 5
    report "$mode" "music playing" "$board" "$server"
    wait_for 300 stopped || { echo "board_cpu: the demo music did not stop" >&2; exit 1; }
    sleep 5
    report "$mode" "music stopped" "$board" "$server"
    kill -TERM "$run" 2>/dev/null || true
    wait "$run" 2>/dev/null || true
    run=
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    xvfb=
}

echo "CPU seconds per minute (board process, the prefix's Wine server) and call-log lines per minute;"
echo "under each, the board's threads in CPU seconds per minute"
echo "mode      music          board server  lines"
case "${2:-both}" in
    desktop | headless) one "$2" ;;
    *) one desktop; one headless ;;
esac

#!/usr/bin/env bash
# The README's run command, bounded in time, in its own prefix (build/wine-run): headless, then on an X
# display (a virtual one), then headless again, so that each kind of run follows the other.
# - headless: the run says what it does and prints a short summary, not the raw call log; the demo's channels
#   (the news sites list the run writes) are fetched from the demo's own server, each with its site's icon,
#   and their headlines printed, and the
#   calendar answers the movie, with the holidays downloaded from that server; the demo pictures are prepared
#   for the slideshow; the demo music's playlists reach the movie and a track plays;
# - desktop: the board's window covers the screen, and a run ended from outside (a time limit's signal)
#   leaves no process of the prefix behind;
# - the last headless run follows the README's start of the prefix for a display, left running.
# Each headless run ends as soon as everything checked here is there (the run's time limit is only a bound).
#   RunCommandTest.sh <build-dir> <demo feeds dir>
#   RunCommandTest.sh --ready <build-dir> <demo feeds dir>    (a run's report so far on stdin: whether it passes)
set -uo pipefail
ready=false
if [ "${1:-}" = --ready ]; then
    ready=true
    shift
fi
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?build dir}
feeds=${2:?demo feeds dir}
prefix="$build/wine-run/prefix"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Wine processes of the run's prefix.
prefix_processes() {
    local exe pid
    for exe in $(find /proc -mindepth 2 -maxdepth 2 -name exe -lname '/usr/lib/wine/*' 2>/dev/null); do
        pid=${exe#/proc/}; pid=${pid%/exe}
        grep -qzxF "WINEPREFIX=$prefix" "/proc/$pid/environ" 2>/dev/null && echo "$pid"
    done
}

# Checks read text with here-strings, not pipes: grep -q ends at its first match, and the writer of a pipe
# would then fail with SIGPIPE under pipefail.
# The checks of a headless run's printed report.
check_report() {
    local out=$1 headlines feed title calls reply pictures
    headlines=$(printf '%s\n' "$out" | sed -n '/^--- Headlines in the feed cache ---$/,$p')
    # Each demo feed's first headline, as the demo's server serves it.
    for feed in "$feeds"/news.xml "$feeds"/garden.rdf "$feeds"/sky.xml; do
        title=$(grep -o '<title>[^<]*</title>' "$feed" | sed -n '2{s/<[^>]*>//g;p}')
        grep -qxF "    $title" <<<"$headlines" || fail "$2: no headline \"$title\" of $(basename "$feed")"
    done
    # The calendar's four replies, each label with the value set just before it; the holidays come from the
    # demo's server with the demo prefix's login, into the user's holiday file.
    # The run prints a summary; the movie's calls are read from its call log, which the run names.
    grep -qF "the movie's call log: " <<<"$out" || fail "$2: the summary does not name the call log"
    calls=$(awk -F'\t' '$1 == "SetVariable" { value = $3 } $1 == "TCallLabel" { print $2 " " $3 " [" value "]" }' \
        "$build/wine-run/flash-calls.log" 2>/dev/null)
    for reply in "planUpdated []" "memoUpdated []" "holidayUpdated [success]" "forecastUpdated [success]"; do
        grep -qxF "_root.calendar $reply" <<<"$calls" || fail "$2: no calendar reply \"$reply\""
    done
    # The slideshow's preparation: a reply to the movie, a copy in the cache for each of the two large demo
    # pictures, none for the small one.
    grep -qxF "_root.photo pictureFilesResized []" <<<"$calls" || fail "$2: no slideshow reply"
    pictures=$(printf '%s\n' "$out" | sed -n '/^--- Pictures of the slideshow/,$p')
    [ "$(printf '%s\n' "$pictures" | grep -c 'jpg -> .*\\Photo\\Cache\\PF')" = 2 ] ||
        fail "$2: not two copies of the large demo pictures"
    grep -qF 'Tide.jpg (small enough, no copy)' <<<"$pictures" || fail "$2: the small demo picture"
    # The demo music: the playlists with the demo albums, and a track playing.
    grep -q '^_root.music setMusicAllPlaylist \[.*Harbour Bells' <<<"$calls" ||
        fail "$2: no playlists of the demo music"
    grep -q ': Play$' <<<"$(sed -n '/^--- Music the board told/,$p' <<<"$out")" || fail "$2: no demo music playing"
    # Every demo site's icon, beside its cache file.
    local icons
    icons=$(ls "$prefix"/drive_c/users/*/AppData/Roaming/"Norvane Corporation/Pellux Daytide/Modules/RSS/Cache"/*.swf 2>/dev/null | wc -l)
    [ "$icons" = 3 ] || fail "$2: $icons site icons, not one for each of the three channels"
    grep -qF "the movie's call log" <<<"$(printf '%s\n' "$out" | sed -n '/^--- In short ---$/,/^--- Headlines/p')" ||
        fail "$2: no short summary before the headlines"
    ! grep -q '^TCallLabel' <<<"$out" || fail "$2: the raw call log was printed"
    grep -qF "Founding Day" "$prefix"/drive_c/users/*/AppData/Roaming/"Norvane Corporation/Pellux Daytide/Modules/Calendar/holiday_jpn.xml" ||
        fail "$2: no holidays downloaded"
}

headless() {
    local out rc until
    until=$(printf '%q ' bash "$0" --ready "$build" "$feeds")
    out=$(env -u DISPLAY DAYTIDE_BUILD_DIR="$build" DAYTIDE_RUN_SECONDS="${DAYTIDE_RUN_SECONDS:-90}" \
        DAYTIDE_RUN_UNTIL="$until" timeout 240 "$top/tools/run.sh" 2>&1)
    rc=$?
    printf '%s\n' "$out"
    [ "$rc" = 0 ] || fail "the headless run ended with $rc"
    check_report "$out" "$1"
}

desktop() {
    local xvfb display run geometry="" i
    exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
    xvfb=$!
    read -r -t 30 display <&3 || { fail "no virtual display"; return; }
    DISPLAY=:$display DAYTIDE_BUILD_DIR="$build" timeout 240 "$top/tools/run.sh" >"$build/wine-run/desktop-run.log" 2>&1 &
    run=$!
    for ((i = 0; i < 120; ++i)); do
        geometry=$(DISPLAY=:$display xwininfo -name "Pellux Daytide" 2>/dev/null |
            sed -n 's/^ *-geometry \([0-9]*x[0-9]*+[0-9]*+[0-9]*\).*/\1/p')
        [ "$geometry" = "1280x1024+0+0" ] && break
        sleep 0.5
    done
    echo "desktop run: the board's window is ${geometry:-missing}"
    [ "$geometry" = "1280x1024+0+0" ] || fail "the board's window does not cover the 1280x1024 screen"
    # The demo board: every part drawn (the Flash stand-in's record of what it drew), and the screenshot that
    # the run writes for the reader shows a board, not one colour.
    local record="$build/wine-run/board-drawn.txt" shot="$build/wine-run/board.png" parts colours
    for ((i = 0; i < 120; ++i)); do
        [ -s "$shot" ] && break
        sleep 0.5
    done
    parts=$(cut -f1 "$record" 2>/dev/null | sort -u | tr '\n' ' ')
    [ "$parts" = "calendar clock music news picture spectrum " ] || fail "the demo board lacks parts: it drew ${parts:-nothing}"
    grep -q "^news	3 channels	" "$record" 2>/dev/null || fail "the demo board does not show the three channels"
    grep -q "^calendar	[1-9][0-9]* holidays	1 plans	2 memo lines" "$record" 2>/dev/null ||
        fail "the demo board's calendar lacks the holidays, the plan or the memo"
    if [ -s "$shot" ]; then
        colours=$(convert "$shot" -format %k info: 2>/dev/null)
        echo "desktop run: the screenshot of the board has ${colours:-no} colours"
        [ "${colours:-0}" -gt 50 ] || fail "the screenshot of the board is nearly one colour"
    else
        fail "the desktop run wrote no screenshot of the board"
    fi
    # Ended from outside, as a time limit ends it.
    kill -TERM "$run"
    wait "$run"
    local left
    left=$(prefix_processes)
    if [ -n "$left" ]; then
        fail "processes left by the ended desktop run: $(for p in $left; do printf '%s (%s) ' "$p" "$(tr '\0' ' ' </proc/$p/cmdline 2>/dev/null)"; done)"
        kill -9 $left 2>/dev/null
    fi
    kill "$xvfb" 2>/dev/null
    exec 3<&-
}

if $ready; then
    check_report "$(cat)" "the run so far" >/dev/null
    exit "$failed"
fi
headless "first headless run"
if command -v Xvfb >/dev/null && command -v xwininfo >/dev/null && command -v xwd >/dev/null; then
    desktop
    # The README's start of the prefix for programs on a display, left running: the next run still runs a board.
    DAYTIDE_GRAPHICS=desktop "$top/tools/wineprefix.sh" start "$build/wine-run" >/dev/null
    headless "headless run after a desktop one and a start of the prefix for a display"
    "$top/tools/wineprefix.sh" stop "$build/wine-run"
else
    echo "no Xvfb, xwininfo or xwd: the desktop run is not checked"
fi
[ "$failed" = 0 ] && echo "PASS"
exit "$failed"

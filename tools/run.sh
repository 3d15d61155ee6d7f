#!/usr/bin/env bash
# Builds and stages the suite, then starts the board under Wine with the stand-ins.
# With an X display the board's window appears; without one it runs headless (null graphics driver)
# and the Flash stand-in's call log, the headlines of the feed cache, the calendar, the slideshow and the
# music are printed when it ends. On a display the demo movie draws a plain board, and a screenshot of it is
# written to <build>/wine-run/board.png. What Wine itself prints goes to <build>/wine-run/board-stderr.log.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${DAYTIDE_BUILD_DIR:-$top/build}"
# Wine takes only absolute prefix paths: a build directory named relative to here is made absolute.
mkdir -p "$build" && build=$(cd "$build" && pwd)
"$top/tools/setup.sh"
# A quiet build: its output is shown only when it fails.
if ! { cmake -S "$top" -B "$build" -G Ninja && cmake --build "$build"; } >"$build/run-build.log" 2>&1; then
    tail -n 40 "$build/run-build.log"
    echo "run: the build failed (whole output in $build/run-build.log)" >&2
    exit 1
fi
winedir="$build/wine-run"
mode=headless; [ -n "${DISPLAY:-}" ] && mode=desktop
started=0
feeds=
board=
shooter=
# An ended run (its time limit, Ctrl+C, a closed terminal) ends what it started: the board and the demo's
# server, and the prefix's server with every process of the prefix when this run started that server.
# The board ends before the prefix's server does: a board whose server goes first faults on its way out.
finish() {
    local i
    trap '' INT TERM HUP
    [ -z "$shooter" ] || kill "$shooter" 2>/dev/null || true
    if [ -n "$board" ]; then
        kill "$board" 2>/dev/null || true
        for ((i = 0; i < 40; ++i)); do
            kill -0 "$board" 2>/dev/null || break
            sleep 0.25
        done
        { wait "$board"; } 2>/dev/null || true
    fi
    [ -z "$feeds" ] || kill "$feeds" 2>/dev/null || true
    [ "$started" = 0 ] || "$top/tools/wineprefix.sh" stop "$winedir"
}
trap finish EXIT
# timeout(1) signals the run and then its whole group: the second signal, caught while the first one's exit
# runs finish, would end finish before it stopped the prefix. The first signal turns the others off.
trap 'trap "" INT TERM HUP; exit 130' INT
trap 'trap "" INT TERM HUP; exit 143' TERM
trap 'trap "" INT TERM HUP; exit 129' HUP
if [ "$(DAYTIDE_GRAPHICS=$mode "$top/tools/wineprefix.sh" start "$winedir")" = started ]; then
    started=1
fi
"$top/tools/stage.sh" "$build" "$winedir"
export WINEPREFIX="$winedir/prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Without a sound card the music plays to a null device (the tests' one), which keeps ALSA from complaining.
if ! grep -q '^ *[0-9]' /proc/asound/cards 2>/dev/null; then
    printf '</usr/share/alsa/alsa.conf>\npcm.!default { type null }\n' >"$winedir/alsa-null.conf"
    export ALSA_CONFIG_PATH="$winedir/alsa-null.conf"
fi
# The demo movie's channels come from a small server of ours on 127.0.0.1, on a free port (DAYTIDE_DEMO_PORT
# names one), so that runs of two build trees do not meet; it ends with the run.
/usr/lib/wine/wine "$WINEPREFIX/drive_c/Program Files/Daytide Demo/DemoFeedServer.exe" "${DAYTIDE_DEMO_PORT:-0}" \
    </dev/null >"$winedir/demo-feeds.log" 2>&1 &
feeds=$!
port=
for ((i = 0; i < 400; ++i)); do
    port=$(sed -n 's|^demo feeds on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$winedir/demo-feeds.log")
    [ -z "$port" ] && kill -0 "$feeds" 2>/dev/null || break
    sleep 0.05
done
if [ -z "$port" ]; then
    cat "$winedir/demo-feeds.log" >&2
    echo "run: the demo's feed server did not start" >&2
    exit 1
fi
# DAYTIDE_DEMO_MOVIE names a movie to play in place of the installed demo movie (the memory bench's longer one).
if [ -n "${DAYTIDE_DEMO_MOVIE:-}" ]; then
    cp "$DAYTIDE_DEMO_MOVIE" "$WINEPREFIX/drive_c/ProgramData/Norvane Corporation/Pellux Daytide/Modules/main.swf"
fi
# The installed demo movie names the demo's channels at the port of this run's server.
sed -i "s|http://127\.0\.0\.1:[0-9]*/|http://127.0.0.1:$port/|g" \
    "$WINEPREFIX/drive_c/ProgramData/Norvane Corporation/Pellux Daytide/Modules/main.swf"
# The demo prefix's holiday service: the demo's server, with the demo's login and the publisher its feed names.
holiday='HKLM\SOFTWARE\Norvane Corporation\Orvel\Holiday'
for setting in "Host 127.0.0.1:$port" "UserName daytide-demo" "Password tide-demo-2026" \
    "ProdId -//Daytide Demo//Holidays//EN"; do
    /usr/lib/wine/wine reg.exe add "$holiday" /v "${setting%% *}" /t REG_SZ /d "${setting#* }" /f >/dev/null 2>&1
done
# Every run is a first start of the demo prefix's user, so the installed demo movie and data are the ones
# copied into the user's folder (the program keeps files the user already has).
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/"Norvane Corporation"
# The slideshow's pictures: made anew for every run, with the photo settings document naming them.
/usr/lib/wine/wine "$WINEPREFIX/drive_c/Program Files/Daytide Demo/DemoPictures.exe" \
    '%ProgramFiles%\Daytide Demo\Pictures' \
    '%APPDATA%\Norvane Corporation\Pellux Daytide\Modules\Photo\data.xml' </dev/null
# The music: a few generated tunes in two albums, and the music-library service stand-in's file naming them.
/usr/lib/wine/wine "$WINEPREFIX/drive_c/Program Files/Daytide Demo/DemoMusic.exe" \
    '%ProgramFiles%\Daytide Demo\Music' '%ProgramFiles%\Daytide Demo\music-library.txt' </dev/null
export MUSICLIBRARY_STANDIN_FILE="$(/usr/lib/wine/wine winepath.exe -w \
    "$WINEPREFIX/drive_c/Program Files/Daytide Demo/music-library.txt" 2>/dev/null | tr -d '\r')"
log="$winedir/flash-calls.log"
rm -f "$log"
export FLASH_STANDIN_LOG="$(/usr/lib/wine/wine winepath.exe -w "$log" 2>/dev/null | tr -d '\r')"
app="$WINEPREFIX/drive_c/Program Files/Norvane Corporation/Pellux Daytide"
# What a headless run prints: the call log, the headlines of the feed cache, the calendar, the slideshow and the
# music.
report() {
    echo "--- Flash stand-in call log ---"
    cat "$log" 2>/dev/null || echo "(empty)"
    echo "--- Headlines in the feed cache ---"
    for f in "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/"Norvane Corporation/Pellux Daytide/Modules/RSS/Cache"/*.xml; do
        [ -f "$f" ] && [ "$(basename "$f")" != pil.xml ] || continue
        grep -o '<title>[^<]*</title>' "$f" | sed 's/<[^>]*>//g; 2,$s/^/    /'
    done
    echo "--- The calendar: the saved plans and memo, the downloaded holidays ---"
    python3 - "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/"Norvane Corporation/Pellux Daytide/Modules/Calendar" <<'PY'
import glob, os, sys
import xml.etree.ElementTree as ET
folder = sys.argv[1]
def read(path):
    try:
        return ET.parse(path).getroot()
    except (OSError, ET.ParseError):
        return None
for path in sorted(glob.glob(os.path.join(folder, "plan_*.xml"))):
    root, year = read(path), os.path.basename(path)[5:-4]
    for month in ([] if root is None else root.findall("month")):
        for day in month.findall("day"):
            print(f"    plan {year}-{month.get('num')}-{day.get('num')}: {day.text}")
memo = read(os.path.join(folder, "memo.xml"))
for data in ([] if memo is None else memo.findall("data")):
    print(f"    memo: {data.text}")
for path in sorted(glob.glob(os.path.join(folder, "holiday_*.xml"))):
    root = read(path)
    days = [] if root is None else [
        f"{y.get('num')}-{m.get('num')}-{d.get('num')} {d.text}"
        for y in root.findall("year") for m in y.findall("month") for d in m.findall("day")]
    print(f"    holidays ({os.path.basename(path)}): " + ("; ".join(days) if days else "none"))
PY
    echo "--- Pictures of the slideshow (source -> the board's copy) ---"
    sed -n 's/.*<file src="\([^"]*\)">\([^<]*\)<\/file>.*/    \1 -> \2/p' \
        "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/"Norvane Corporation/Pellux Daytide/Modules/Photo/data.xml" \
        2>/dev/null | sed 's/^     -> \(.*\)$/    \1 (small enough, no copy)/' || echo "(none)"
    echo "--- Music the board told the movie about (title: status) ---"
    awk -F'\t' '$1 == "SetVariable" { value = $3 } $1 == "TCallLabel" && $3 == "onMusicStatusChanged" { print value }' \
        "$log" 2>/dev/null | sed -n 's/.* title="\([^"]*\)".* status="\([^"]*\)".*/    \1: \2/p' | uniq || echo "(none)"
}
# The board runs in the background so that a signal reaches this script's traps at once, in its own folder (as
# its shortcut starts it): the calendar's forecast goes to the current directory.
if [ "$mode" = headless ]; then
    (cd "$app" && exec timeout "${DAYTIDE_RUN_SECONDS:-20}" /usr/lib/wine/wine "$app/Pelday.exe" "$@") 2>"$winedir/board-stderr.log" &
    board=$!
    if [ -n "${DAYTIDE_RUN_UNTIL:-}" ]; then
        # The run ends as soon as the given command, reading what the run would print now, succeeds.
        while kill -0 "$board" 2>/dev/null; do
            sleep 0.5
            so_far=$(report 2>/dev/null || true)
            if bash -c "$DAYTIDE_RUN_UNTIL" <<<"$so_far" >/dev/null 2>&1; then
                kill -TERM "$board" 2>/dev/null || true
                break
            fi
        done
    fi
    wait "$board" || true
    board=
    report
else
    # What the demo board draws, one part a line (the Flash stand-in writes it), and a screenshot of the
    # screen once every part is there.
    record="$winedir/board-drawn.txt"
    shot="$winedir/board.png"
    rm -f "$record" "$shot"
    export FLASH_STANDIN_BOARD="$(/usr/lib/wine/wine winepath.exe -w "$record" 2>/dev/null | tr -d '\r')"
    (cd "$app" && exec /usr/lib/wine/wine "$app/Pelday.exe" "$@") 2>"$winedir/board-stderr.log" &
    board=$!
    (
        for ((i = 0; i < 80; ++i)); do
            sleep 0.5
            [ -f "$record" ] || continue
            [ "$(cut -f1 "$record" | sort -u | tr '\n' ' ')" = "calendar clock music news picture spectrum " ] && break
        done
        sleep 0.5
        if command -v xwd >/dev/null && command -v convert >/dev/null &&
            xwd -root -silent | convert xwd:- "png:$shot" 2>/dev/null; then
            echo "A screenshot of the board: $shot"
        fi
    ) &
    shooter=$!
    { wait "$board"; } 2>/dev/null || true
    board=
fi

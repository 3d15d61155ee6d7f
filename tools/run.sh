#!/usr/bin/env bash
# Builds and stages the suite, then starts the board under Wine with the stand-ins.
# With an X display the board's window appears; without one it runs headless (null graphics driver) for
# DAYTIDE_RUN_SECONDS (20) and a summary of what the board answered the demo movie is printed when it ends:
# the headlines of the feed cache, the calendar, the slideshow and the music. On a display the demo movie
# draws a plain board, and a screenshot of it is written to <build>/wine-run/board.png. The movie's raw call
# log stays in <build>/wine-run/flash-calls.log, what Wine itself prints in <build>/wine-run/board-stderr.log.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${DAYTIDE_BUILD_DIR:-$top/build}"
# Wine takes only absolute prefix paths: a build directory named relative to here is made absolute.
mkdir -p "$build" && build=$(cd "$build" && pwd)
say() { echo "run: $*"; }
"$top/tools/setup.sh"
# A quiet build: its output is shown only when it fails.
if [ -f "$build/build.ninja" ]; then
    say "building into $build (up to date in seconds; a minute or two after a change)"
else
    say "building into $build: about 3 minutes on the first run, with 15 cores"
fi
SECONDS=0
if ! { cmake -S "$top" -B "$build" -G Ninja && cmake --build "$build"; } >"$build/run-build.log" 2>&1; then
    tail -n 40 "$build/run-build.log"
    echo "run: the build failed (whole output in $build/run-build.log)" >&2
    exit 1
fi
say "built in ${SECONDS} s"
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
export WINEPREFIX="$winedir/prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$winedir"
# The Windows name of a file of this run: the prefix's drive C:, everything else through drive Z:.
winpath() {
    local path=$1
    case "$path" in
        "$WINEPREFIX"/drive_c/*) path="C:/${path#"$WINEPREFIX"/drive_c/}" ;;
        *) path="Z:$path" ;;
    esac
    echo "${path//\//\\}"
}
log="$winedir/flash-calls.log"
demo="$WINEPREFIX/drive_c/Program Files/Daytide Demo"
# Every program of the prefix gets the run's environment, also those the prefix starts by itself (the
# wake-up program of the Startup folder, and the board it opens for an alarm): it is set before the prefix
# starts, and written to run.env, which `tools/wineprefix.sh env` prints for a program started by hand.
export MUSICLIBRARY_STANDIN_FILE="$(winpath "$demo/music-library.txt")"
export FLASH_STANDIN_LOG="$(winpath "$log")"
run_env=(MUSICLIBRARY_STANDIN_FILE FLASH_STANDIN_LOG)
# Without a sound card the music plays to a null device (the tests' one), which keeps ALSA from complaining.
if ! grep -q '^ *[0-9]' /proc/asound/cards 2>/dev/null; then
    printf '</usr/share/alsa/alsa.conf>\npcm.!default { type null }\n' >"$winedir/alsa-null.conf"
    export ALSA_CONFIG_PATH="$winedir/alsa-null.conf"
    run_env+=(ALSA_CONFIG_PATH)
fi
for name in "${run_env[@]}"; do
    printf 'export %s=%q\n' "$name" "${!name}"
done >"$winedir/run.env"
if [ "$(DAYTIDE_GRAPHICS=$mode "$top/tools/wineprefix.sh" start "$winedir")" = started ]; then
    started=1
fi
"$top/tools/stage.sh" "$build" "$winedir"
say "staged into the demo prefix $WINEPREFIX"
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
say "the demo's feeds and holidays are served on http://127.0.0.1:$port/"
# DAYTIDE_DEMO_MOVIE names a movie to play in place of the installed demo movie (the memory bench's longer one).
if [ -n "${DAYTIDE_DEMO_MOVIE:-}" ]; then
    cp "$DAYTIDE_DEMO_MOVIE" "$WINEPREFIX/drive_c/ProgramData/Norvane Corporation/Pellux Daytide/Modules/main.swf"
fi
# The installed demo movie's podcast is at the port of this run's server.
sed -i "s|http://127\.0\.0\.1:[0-9]*/|http://127.0.0.1:$port/|g" \
    "$WINEPREFIX/drive_c/ProgramData/Norvane Corporation/Pellux Daytide/Modules/main.swf"
# The demo prefix's holiday service: the demo's server, with the demo's login and the publisher its feed names.
holiday='HKLM\SOFTWARE\Norvane Corporation\Orvel\Holiday'
for setting in "Host 127.0.0.1:$port" "UserName daytide-demo" "Password tide-demo-2026" \
    "ProdId -//Daytide Demo//Holidays//EN"; do
    /usr/lib/wine/wine reg.exe add "$holiday" /v "${setting%% *}" /t REG_SZ /d "${setting#* }" /f >/dev/null 2>&1
done
# Every run is a first start of the demo prefix's user, so the installed demo movie and data are the ones
# copied into the user's folder (the program keeps files the user already has); the podcast downloads in the
# profile folder go too.
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/"Norvane Corporation" \
    "$WINEPREFIX"/drive_c/users/*/"Pellux Daytide"
user_modules=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Roaming)"/Norvane Corporation/Pellux Daytide/Modules"
# The demo user's news sites, as the settings program's news sites page keeps them: the demo server's three
# channels. The movie asks for the channels of this list, so a site added in the settings program shows.
mkdir -p "$user_modules/RSS/Cache"
cat >"$user_modules/RSS/Cache/channels.opml" <<OPML
<?xml version="1.0" encoding="UTF-8"?>
<opml version="1.0">
	<head><title>News sites</title></head>
	<body>
		<outline text="Harbour News" title="Harbour News" type="rss" xmlUrl="http://127.0.0.1:$port/news/rss.xml"/>
		<outline text="Garden Notes" title="Garden Notes" type="rss" xmlUrl="http://127.0.0.1:$port/garden/feed.rdf"/>
		<outline text="Night Sky" title="Night Sky" type="rss" xmlUrl="http://127.0.0.1:$port/sky/atom.xml"/>
	</body>
</opml>
OPML
# The slideshow's pictures: made anew for every run, with the photo settings document naming them.
/usr/lib/wine/wine "$WINEPREFIX/drive_c/Program Files/Daytide Demo/DemoPictures.exe" \
    '%ProgramFiles%\Daytide Demo\Pictures' \
    '%APPDATA%\Norvane Corporation\Pellux Daytide\Modules\Photo\data.xml' </dev/null
# The music: a few generated tunes in two albums, and the music-library service stand-in's file naming them.
/usr/lib/wine/wine "$WINEPREFIX/drive_c/Program Files/Daytide Demo/DemoMusic.exe" \
    '%ProgramFiles%\Daytide Demo\Music' '%ProgramFiles%\Daytide Demo\music-library.txt' </dev/null
rm -f "$log"
app="$WINEPREFIX/drive_c/Program Files/Norvane Corporation/Pellux Daytide"
# What a headless run prints: a short summary, then the headlines of the feed cache, the calendar, the
# slideshow and the music; the movie's raw call log stays in its file.
report() {
    local cache="$user_modules/RSS/Cache" channels headlines pictures copies calls music
    channels=$(ls "$cache"/*.xml 2>/dev/null | grep -vc '/pil\.xml$' || true)
    headlines=$(cat "$cache"/*.xml 2>/dev/null | grep -o '<item[ >]' | wc -l || true)
    pictures=$(grep -o '<file ' "$user_modules/Photo/data.xml" 2>/dev/null | wc -l || true)
    copies=$(grep -o '<file src="[^"]' "$user_modules/Photo/data.xml" 2>/dev/null | wc -l || true)
    calls=$(wc -l 2>/dev/null <"$log" || echo 0)
    music=$( (awk -F'\t' '$1 == "SetVariable" { value = $3 } $1 == "TCallLabel" && $3 == "onMusicStatusChanged" { print value }' \
        "$log" 2>/dev/null | sed -n 's/.* title="\([^"]*\)".* status="\([^"]*\)".*/\1 (\2)/p' | tail -n 1) || true)
    echo "--- In short ---"
    echo "    news: $channels channels with $headlines headlines in the feed cache"
    echo "    slideshow: $pictures pictures, $copies of them copied at the screen's size"
    echo "    music: ${music:-nothing played}"
    echo "    the movie's call log: $calls lines in $log"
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
# A board that ended before its movie played anything did not start: the run says so and fails, with no
# summary of nothing.
check_started() {
    [ ! -s "$log" ] || return 0
    echo "run: the board did not start: it ended after $1 s with exit code $2 before its movie played" >&2
    if grep -qv '^ALSA' "$winedir/board-stderr.log" 2>/dev/null; then
        echo "run: Wine's output ($winedir/board-stderr.log) ends with:" >&2
        grep -v '^ALSA' "$winedir/board-stderr.log" | tail -n 5 | sed 's/^/    /' >&2
    fi
    echo "run: if a board runs in the prefix already, the start went to it: tools/wineprefix.sh stop $winedir ends every program of the prefix" >&2
    exit 1
}
# The board runs in the background so that a signal reaches this script's traps at once, in its own folder (as
# its shortcut starts it).
if [ "$mode" = headless ]; then
    say "no X display: running the board headless for ${DAYTIDE_RUN_SECONDS:-20} s (Ctrl+C ends it sooner)"
    SECONDS=0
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
    rc=0
    wait "$board" || rc=$?
    board=
    check_started "$SECONDS" "$rc"
    say "the board has ended; what it answered the demo movie:"
    report
    say "Wine's own output: $winedir/board-stderr.log"
else
    # What the demo board draws, one part a line (the Flash stand-in writes it), and a screenshot of the
    # screen once every part is there.
    record="$winedir/board-drawn.txt"
    shot="$winedir/board.png"
    rm -f "$record" "$shot"
    export FLASH_STANDIN_BOARD="$(winpath "$record")"
    say "the board is on the display $DISPLAY: press Esc on it, or Ctrl+C here, to end it"
    SECONDS=0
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
            "$top/tools/xshot.sh" "$shot" 2>/dev/null; then
            say "a screenshot of the board: $shot"
        fi
    ) &
    shooter=$!
    rc=0
    { wait "$board"; } 2>/dev/null || rc=$?
    board=
    check_started "$SECONDS" "$rc"
    say "the board has ended; the movie's call log is $log, Wine's own output $winedir/board-stderr.log"
fi

#!/usr/bin/env bash
# The project's own 32-bit Wine prefix, kept under the build directory.
#   wineprefix.sh create|start|stop|env  <wine-dir> [<template wine-dir>]
# The prefix is <wine-dir>/prefix. DAYTIDE_GRAPHICS=desktop selects Wine's default graphics driver
# (for a run on an X display); otherwise the null driver serves headless runs and every test. The choice
# is applied at every start, so one prefix serves both kinds of run in any order.
# create: make the prefix when missing (no crash debugger, fonts), as a copy of the template's prefix when
#         one is given and made (a test's own prefix)
# start:  run a persistent wineserver for it (pid in <wine-dir>/server.pid); prints "started",
#         or "running" when this prefix's server already ran with the graphics driver asked for (one that
#         ran with the other driver is stopped and started again, with every program of the prefix)
# stop:   end that server and every Wine process of the prefix
# env:    the environment for a program started by hand in the prefix, as lines for eval:
#         eval "$(tools/wineprefix.sh env build/wine-run)"; wine "$WINEPREFIX/drive_c/..."
set -euo pipefail
cmd=${1:?usage: wineprefix.sh create|start|stop|env <wine-dir> [<template wine-dir>]}
mkdir -p "${2:?wine dir}"
winedir=$(cd "$2" && pwd)
template=${3:-}
export WINEPREFIX="$winedir/prefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
[ "${DAYTIDE_GRAPHICS:-null}" = desktop ] || unset DISPLAY
WINE=/usr/lib/wine/wine
if [ -x /usr/lib/wine/wineserver64 ]; then SERVER=/usr/lib/wine/wineserver64; else SERVER=/usr/lib/wine/wineserver32; fi
pidfile="$winedir/server.pid"
log="$winedir/log"

# Wine links the user's Desktop, Documents, Pictures, Music, Videos and Downloads folders to the real home's:
# in this prefix they are folders of its own, so that nothing a run or a test does leaves the prefix.
unlink_home() {
    local user dir
    for user in "$WINEPREFIX"/drive_c/users/*; do
        [ -d "$user" ] || continue
        for dir in "$user"/*; do
            [ -L "$dir" ] || continue
            case "$(readlink "$dir")" in
                "$WINEPREFIX"/*) ;;
                /*) rm -f "$dir" && mkdir -p "$dir" ;;
            esac
        done
    done
}

server_running() { [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; }

create() {
    [ -f "$WINEPREFIX/system.reg" ] && [ -f "$winedir/.created" ] && return 0
    rm -rf "$WINEPREFIX"; mkdir -p "$winedir"
    if [ -n "$template" ] && [ -f "$template/.created" ]; then
        # The template's files as its server last saved them (it saves the registry whole, by renaming).
        # Wine's own binaries under windows\ are the bulk of a prefix and no run rewrites them: they are hard
        # links to the template's (staging finds the ones it installs there up to date, or gives them the same
        # new bytes as the template's). Everything else is a private copy.
        mkdir -p "$WINEPREFIX"
        (cd "$template/prefix" && tar -cf - --exclude=./drive_c/windows .) | (cd "$WINEPREFIX" && tar -xpf -)
        cp -al "$template/prefix/drive_c/windows" "$WINEPREFIX/drive_c/windows"
        (cd "$WINEPREFIX/drive_c/windows" &&
            find . -type f | grep -Eiv '\.(dll|exe|nls|sys|drv|ttf|vxd|ocx|cpl|acm|tlb|ds|msstyles|mod|com|ax|scr)$' |
            while IFS= read -r f; do
                cp -p --remove-destination "$template/prefix/drive_c/windows/$f" "$f"
            done)
        unlink_home
        touch "$winedir/.created"
        return 0
    fi
    "$WINE" wineboot.exe -i </dev/null >"$log" 2>&1 || true
    "$WINE" reg.exe add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger \
        /d no-such-debugger.exe /f </dev/null >>"$log" 2>&1
    "$WINE" reg.exe add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 1 /f </dev/null >>"$log" 2>&1
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    "$SERVER" -k 2>/dev/null || true
    "$SERVER" -w 2>/dev/null || true
    unlink_home
    touch "$winedir/.created"
}

# The graphics driver in the user's registry file, written while no server holds the prefix (the server
# reads the file when it starts): "null" for headless runs, none (Wine's default) on an X display.
set_graphics() {
    local null=1
    [ "${DAYTIDE_GRAPHICS:-null}" = desktop ] && null=0
    awk -v null=$null '
        function put() { if (null) print "\"Graphics\"=\"null\""; pending = 0 }
        pending && !/^#/ { put() }
        /^\[/ { section = ($0 ~ /^\[Software\\\\Wine\\\\Drivers\]/); if (section) { found = 1; pending = 1 } }
        section && /^"Graphics"=/ { next }
        { print }
        END {
            if (pending) put()
            if (!found && null) printf "\n[Software\\\\Wine\\\\Drivers] %d\n\"Graphics\"=\"null\"\n", systime()
        }' "$WINEPREFIX/user.reg" >"$WINEPREFIX/user.reg.new"
    mv "$WINEPREFIX/user.reg.new" "$WINEPREFIX/user.reg"
}

# The kind of run that the prefix's server serves: the driver in the user's registry file when it started
# (set_graphics), which the server keeps and saves back.
server_graphics() {
    awk '/^\[/ { section = ($0 ~ /^\[Software\\\\Wine\\\\Drivers\]/) }
        section && /^"Graphics"="null"$/ { null = 1 }
        END { print null ? "headless" : "desktop" }' "$WINEPREFIX/user.reg"
}

start() {
    local want=headless
    [ "${DAYTIDE_GRAPHICS:-null}" = desktop ] && want=desktop
    if server_running; then
        local have
        have=$(server_graphics)
        if [ "$have" = "$want" ]; then
            echo running
            return 0
        fi
        # A program started now would get the other driver: no window on a display, or none at all headless.
        echo "wineprefix: the server of $winedir ran for a $have run: starting it again for a $want one" >&2
        stop
    fi
    "$SERVER" -k 2>/dev/null || true
    "$SERVER" -w 2>/dev/null || true
    set_graphics
    "$SERVER" -f -p </dev/null >>"$log" 2>&1 &
    echo $! >"$pidfile"
    sleep 0.3
    "$WINE" wineboot.exe </dev/null >>"$log" 2>&1 || true
    # A prefix update at the boot makes Wine's links again.
    unlink_home
    echo started
}

# The Wine processes of this prefix (by their loader and their WINEPREFIX), none of another.
prefix_processes() {
    local exe pid
    for exe in $(find /proc -mindepth 2 -maxdepth 2 -name exe -lname '/usr/lib/wine/*' 2>/dev/null); do
        pid=${exe#/proc/}; pid=${pid%/exe}
        grep -qzxF "WINEPREFIX=$WINEPREFIX" "/proc/$pid/environ" 2>/dev/null && echo "$pid"
    done
}

stop() {
    "$SERVER" -k 2>/dev/null || true
    timeout 10 "$SERVER" -w 2>/dev/null || true
    if server_running; then
        kill "$(cat "$pidfile")" 2>/dev/null || true
    fi
    # With the X11 driver some processes (the desktop's explorer, the device hosts) outlive the server,
    # blocked for good: they end here too. A process that was starting while the server went starts a new
    # server of its own, so this repeats until the prefix has no process left (bounded).
    # The prefix counts as empty only when it is found empty twice, half a second apart: a process in the
    # middle of its start is not listed yet.
    local pid left round empty=0
    for ((round = 0; round < 40 && empty < 2; ++round)); do
        left=$(prefix_processes || true)
        if [ -z "$left" ]; then
            empty=$((empty + 1))
            sleep 0.5
            continue
        fi
        empty=0
        for pid in $left; do
            kill -9 "$pid" 2>/dev/null || true
        done
        sleep 0.25
        "$SERVER" -k 2>/dev/null || true
    done
    rm -f "$pidfile"
}

case "$cmd" in
    create) create ;;
    start) create; start ;;
    stop) stop ;;
    env)
        echo "export WINEPREFIX='$WINEPREFIX' WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='"
        # What the last run gave its programs besides (tools/run.sh writes it): the stand-ins' files.
        [ ! -f "$winedir/run.env" ] || cat "$winedir/run.env"
        ;;
    *) echo "unknown command $cmd" >&2; exit 2 ;;
esac

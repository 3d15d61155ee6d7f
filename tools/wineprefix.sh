#!/usr/bin/env bash
# The project's own 32-bit Wine prefix, kept under the build directory.
#   wineprefix.sh create|start|stop|env  <wine-dir>
# The prefix is <wine-dir>/prefix. DAYTIDE_GRAPHICS=desktop keeps Wine's default graphics driver
# (for a run on an X display); otherwise the null driver serves headless runs and every test.
# create: make the prefix when missing (null graphics driver, no crash debugger, fonts)
# start:  run a persistent wineserver for it (pid in <wine-dir>/server.pid); prints "started",
#         or "running" when this prefix's server already ran
# stop:   end that server and everything running in the prefix
set -euo pipefail
cmd=${1:?usage: wineprefix.sh create|start|stop|env <wine-dir>}
mkdir -p "${2:?wine dir}"
winedir=$(cd "$2" && pwd)
export WINEPREFIX="$winedir/prefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
[ "${DAYTIDE_GRAPHICS:-null}" = desktop ] || unset DISPLAY
WINE=/usr/lib/wine/wine
if [ -x /usr/lib/wine/wineserver64 ]; then SERVER=/usr/lib/wine/wineserver64; else SERVER=/usr/lib/wine/wineserver32; fi
pidfile="$winedir/server.pid"
log="$winedir/log"

server_running() { [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; }

create() {
    [ -f "$WINEPREFIX/system.reg" ] && [ -f "$winedir/.created" ] && return 0
    rm -rf "$WINEPREFIX"; mkdir -p "$winedir"
    "$WINE" wineboot.exe -i </dev/null >"$log" 2>&1 || true
    if [ "${DAYTIDE_GRAPHICS:-null}" != desktop ]; then
        "$WINE" reg.exe add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >>"$log" 2>&1
    fi
    "$WINE" reg.exe add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger \
        /d no-such-debugger.exe /f </dev/null >>"$log" 2>&1
    "$WINE" reg.exe add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 1 /f </dev/null >>"$log" 2>&1
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    "$SERVER" -k 2>/dev/null || true
    "$SERVER" -w 2>/dev/null || true
    touch "$winedir/.created"
}

start() {
    if server_running; then
        echo running
        return 0
    fi
    "$SERVER" -k 2>/dev/null || true
    "$SERVER" -w 2>/dev/null || true
    "$SERVER" -f -p </dev/null >>"$log" 2>&1 &
    echo $! >"$pidfile"
    sleep 0.3
    "$WINE" wineboot.exe </dev/null >>"$log" 2>&1 || true
    echo started
}

stop() {
    "$SERVER" -k 2>/dev/null || true
    if server_running; then
        kill "$(cat "$pidfile")" 2>/dev/null || true
    fi
    rm -f "$pidfile"
}

case "$cmd" in
    create) create ;;
    start) create; start ;;
    stop) stop ;;
    env) echo "export WINEPREFIX='$WINEPREFIX' WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='" ;;
    *) echo "unknown command $cmd" >&2; exit 2 ;;
esac

#!/usr/bin/env bash
# Builds and stages the suite, then starts the board under Wine with the stand-ins.
# With an X display the board's window appears; without one it runs headless (null graphics driver)
# and the Flash stand-in's call log is printed when it ends.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${DAYTIDE_BUILD_DIR:-$top/build}"
"$top/tools/setup.sh"
cmake -S "$top" -B "$build" -G Ninja >/dev/null
cmake --build "$build"
winedir="$build/wine-run"
mode=headless; [ -n "${DISPLAY:-}" ] && mode=desktop
if [ "$(DAYTIDE_GRAPHICS=$mode "$top/tools/wineprefix.sh" start "$winedir")" = started ]; then
    trap '"$top/tools/wineprefix.sh" stop "$winedir"' EXIT
fi
"$top/tools/stage.sh" "$build" "$winedir"
export WINEPREFIX="$winedir/prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
log="$winedir/flash-calls.log"
rm -f "$log"
export FLASH_STANDIN_LOG="$(/usr/lib/wine/wine winepath.exe -w "$log" 2>/dev/null | tr -d '\r')"
app="$WINEPREFIX/drive_c/Program Files/Norvane Corporation/Pellux Daytide"
if [ "$mode" = headless ]; then
    timeout "${DAYTIDE_RUN_SECONDS:-20}" /usr/lib/wine/wine "$app/Pelday.exe" "$@" || true
    echo "--- Flash stand-in call log ---"
    cat "$log" 2>/dev/null || echo "(empty)"
else
    /usr/lib/wine/wine "$app/Pelday.exe" "$@"
fi

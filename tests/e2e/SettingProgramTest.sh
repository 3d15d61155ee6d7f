#!/usr/bin/env bash
# Runs the settings program's whole-program tests on a virtual X display (Xvfb on a free display number),
# in their own prefix (<build>/wine-settingx, a copy of the tests' prefix) with Wine's X11 driver. A test that
# is a script runs with the display and the staged prefix in its environment.
#   SettingProgramTest.sh <build-dir> <test exe or script> [<prefix folder name>, wine-settingx by default]
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?build dir}
exe=${2:?test exe}
winedir="$build/${3:-wine-settingx}"
command -v Xvfb >/dev/null || { echo "no Xvfb: tools/setup.sh installs it"; exit 1; }
"$top/tools/wineprefix.sh" create "$winedir" "$build/wine" >/dev/null
xvfb=
started=0
finish() {
    [ "$started" = 0 ] || DAYTIDE_GRAPHICS=desktop "$top/tools/wineprefix.sh" stop "$winedir" >/dev/null 2>&1
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null
}
trap finish EXIT
exec 3< <(exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
xvfb=$!
read -r -t 30 display <&3 || { echo "FAIL: no virtual display"; exit 1; }
export DISPLAY=:$display
[ "$(DAYTIDE_GRAPHICS=desktop "$top/tools/wineprefix.sh" start "$winedir")" = started ] && started=1
"$top/tools/stage.sh" "$build" "$winedir" || { echo "FAIL: staging"; exit 1; }
export WINEPREFIX="$winedir/prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case "$exe" in
    *.sh) timeout 400 bash "$exe" </dev/null ;;
    *) timeout 400 /usr/lib/wine/wine "$exe" --gtest_color=no </dev/null ;;
esac

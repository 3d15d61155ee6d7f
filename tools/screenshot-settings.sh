#!/usr/bin/env bash
# Starts the staged settings dialog on a virtual X display and writes what a user sees of each of its pages as
# PNGs: the first page as <output.png>, every page as <output>-<index>.png.
#   screenshot-settings.sh [<output.png> [<page index> [add|drop]]]   (default: <build>/settings-dialog.png)
# With a page index only that page of the list is shown and written (5: the news sites, 6: the news options);
# "add" then opens the add-site dialog of the news sites page over it, "drop" the page's first drop-down list.
# Each picture is taken window by window (tools/xshot.sh), so that dialogs and drop-down lists show as they are.
# Uses its own prefix (<build>/wine-shot, a copy of the tests' prefix) with Wine's X11 driver. Two pages that a
# plain installation does not have are added for the picture: the visualizer's (its movie is put in place) and
# an add-on module's, "Weather", with every kind of setting.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${DAYTIDE_BUILD_DIR:-$top/build}"
# Wine takes only absolute prefix paths: a build directory named relative to here is made absolute.
mkdir -p "$build" && build=$(cd "$build" && pwd)
out="${1:-$build/settings-dialog.png}"
page="${2:-}"
add="${3:-}"
winedir="$build/wine-shot"
"$top/tools/setup.sh"
cmake --build "$build" >/dev/null
"$top/tools/wineprefix.sh" create "$winedir" "$build/wine" >/dev/null
xvfb=
started=0
finish() {
    [ "$started" = 0 ] || DAYTIDE_GRAPHICS=desktop "$top/tools/wineprefix.sh" stop "$winedir" >/dev/null 2>&1 || true
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
}
trap finish EXIT
exec 3< <(exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
xvfb=$!
read -r -t 30 display <&3 || { echo "no virtual display" >&2; exit 1; }
export DISPLAY=:$display
[ "$(DAYTIDE_GRAPHICS=desktop "$top/tools/wineprefix.sh" start "$winedir")" = started ] && started=1
"$top/tools/stage.sh" "$build" "$winedir"
export WINEPREFIX="$winedir/prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
modules="$WINEPREFIX/drive_c/ProgramData/Norvane Corporation/Pellux Daytide/Modules"
mkdir -p "$modules/Visualizer" "$modules/Weather"
touch "$modules/Visualizer/module-sub.swf"
cat >"$modules/Weather/preference.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<conf_window name="Weather" description="The forecast's city and look">
  <item name="show">
    <description>The forecast replaces the clock's lower half while it is shown.</description>
    <control name="checkbox"><label>Show the weather forecast</label><default>1</default></control>
  </item>
  <item name="city">
    <control name="editbox"><label>City</label><default>Kyoto</default></control>
  </item>
  <item>
    <group>Look</group>
    <item name="units">
      <control name="combobox"><label>Units</label><option>Celsius</option><option>Fahrenheit</option></control>
    </item>
    <item name="days">
      <description>How many days ahead the board shows.</description>
      <control name="slider"><label>Days</label><min>1</min><max>7</max><default>3</default></control>
    </item>
    <item name="picture">
      <control name="fileselector"><label>Background</label><default>C:\windows\win.ini</default>
        <filter ext="jpg">Pictures</filter></control>
    </item>
  </item>
</conf_window>
XML
app="$WINEPREFIX/drive_c/Program Files/Norvane Corporation/Pellux Daytide"
(cd "$app" && exec timeout 300 /usr/lib/wine/wine "$app/PeldaySetting.exe") </dev/null >"$winedir/shot-run.log" 2>&1 &
for ((i = 0; i < 120; ++i)); do
    xwininfo -name "Pellux Daytide Settings" >/dev/null 2>&1 && break
    sleep 0.5
done
xwininfo -name "Pellux Daytide Settings" >/dev/null 2>&1 || { echo "the settings dialog did not appear" >&2; exit 1; }
# The dialog's driver (tests/support/settingshot): the page count, a page, a dialog or list over it.
shot() {
    (cd "$app" && timeout 60 /usr/lib/wine/wine "$WINEPREFIX/drive_c/Program Files/Daytide Tests/SettingShot.exe" "$@") \
        </dev/null 2>>"$winedir/shot-run.log"
}
if [ -n "$page" ]; then
    shot "$page" $add || { echo "the dialog could not be driven" >&2; exit 1; }
fi
sleep 2 # let the dialog paint once
"$top/tools/xshot.sh" "$out"
echo "$out"
[ -z "$page" ] || exit 0
pages=$(shot count 2>/dev/null | tr -d '\r')
for ((shown = 0; shown < pages; ++shown)); do
    shot "$shown" >/dev/null 2>&1
    sleep 1
    "$top/tools/xshot.sh" "${out%.png}-$shown.png"
    echo "${out%.png}-$shown.png"
done

#!/usr/bin/env bash
# Starts the staged settings dialog on a virtual X display and writes what a user sees of each of its pages as
# PNGs: the first page as <output.png>, every page as <output>-<index>.png.
#   screenshot-settings.sh [<output.png> [<page index> [add]]]   (default: <build>/settings-dialog.png)
# With a page index only that page of the list is shown and written (4: the news sites, 5: the news options);
# "add" then opens the add-site dialog of the news sites page over it.
# Uses its own prefix (<build>/wine-shot, a copy of the tests' prefix) with Wine's X11 driver; the
# visualizer's movie and an add-on module with every kind of setting are put in place, so that the page list
# has their pages to show.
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
if [ -n "$page" ]; then
    (cd "$app" && timeout 60 /usr/lib/wine/wine "$WINEPREFIX/drive_c/Program Files/Daytide Tests/SettingShot.exe" \
        "$page" $add) </dev/null >>"$winedir/shot-run.log" 2>&1 || { echo "the dialog could not be driven" >&2; exit 1; }
fi
sleep 2 # let the dialog paint once
xwd -root -silent | convert xwd:- "png:$out"
echo "$out"
[ -z "$page" ] || exit 0
select="$build/tests/e2e/select_settings_page.exe"
pages=$(/usr/lib/wine/wine "$select" count </dev/null 2>/dev/null | tr -d '\r')
for ((shown = 0; shown < pages; ++shown)); do
    /usr/lib/wine/wine "$select" "$shown" </dev/null >/dev/null 2>&1
    sleep 1
    xwd -root -silent | convert xwd:- "png:${out%.png}-$shown.png"
    echo "${out%.png}-$shown.png"
done

#!/usr/bin/env bash
# tools/xshot.sh on a virtual X display with Wine's X11 driver, as tests/e2e/SettingProgramTest.sh runs it (its
# display, its own staged prefix): the settings program's display page with its drop-down list open, as a user
# sees it. The list is a pop-up of its own, which a capture of the root window shows as a black box: in the
# screenshot its place shows its lines.
#   SettingProgramTest.sh <build-dir> ScreenshotTest.sh wine-xshot
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
: "${DISPLAY:?a display}" "${WINEPREFIX:?a prefix}"
out="$(dirname "$WINEPREFIX")/shots"
failed=0
fail() { echo "FAIL: $*"; failed=1; }
settings=
trap '[ -z "$settings" ] || kill "$settings" 2>/dev/null' EXIT
rm -rf "$out" && mkdir -p "$out"
app="$WINEPREFIX/drive_c/Program Files/Norvane Corporation/Pellux Daytide"
(cd "$app" && exec timeout 300 /usr/lib/wine/wine "$app/PeldaySetting.exe") </dev/null >"$out/settings.log" 2>&1 &
settings=$!

# The shown windows of the settings program, one a line: "<id> <width>x<height>+<x>+<y> <name>", top one first.
shown_windows() {
    local id rest
    xwininfo -root -children 2>/dev/null | grep '("peldaysetting.exe"' | while read -r id rest; do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
        echo "$id $(sed -n 's/.* \([0-9]*x[0-9]*\)+-*[0-9]*+-*[0-9]* *+\(-*[0-9]*\)+\(-*[0-9]*\)$/\1+\2+\3/p' <<<"$rest") $rest"
    done
}
# Waits (bounded) until a line of shown_windows matches. (Read from a here-string: grep -q ends at its first
# match, and a writer into its pipe would then fail under pipefail.)
wait_for() {
    local i
    for ((i = 0; i < 240; ++i)); do
        grep -q "$1" <<<"$(shown_windows)" && return 0
        sleep 0.5
    done
    return 1
}

wait_for '"Pellux Daytide Settings"' || {
    echo "FAIL: the settings dialog did not appear; what Wine said of it:"
    tail -n 20 "$out/settings.log"
    exit 1
}
dialog=$(shown_windows | grep '"Pellux Daytide Settings"' | cut -d' ' -f2)
(cd "$app" && timeout 60 /usr/lib/wine/wine "$WINEPREFIX/drive_c/Program Files/Daytide Tests/SettingShot.exe" 1 drop) \
    </dev/null >>"$out/settings.log" 2>&1 || fail "the display page's drop-down list could not be opened"
# The drop-down list: a shown window of the program without a name, larger than a point.
wait_for '^0x[0-9a-f]* [0-9]*x[0-9]*+[-0-9]*+[-0-9]* (has no name)' || fail "no drop-down list appeared"
list=$(shown_windows | grep '(has no name)' | grep -v ' 1x1+' | head -n 1 | cut -d' ' -f2)
echo "the dialog at ${dialog:-?}, its drop-down list at ${list:-?}"
sleep 1 # the list's first paint
"$top/tools/xshot.sh" "$out/screen.png" || fail "xshot.sh failed"
xwd -root -silent | convert xwd:- "$out/root.png"

# Colours in a rectangle of a picture, and the share of black in it (per cent).
colours() { convert "$1" -crop "$2" +repage -format %k info: 2>/dev/null; }
black() { convert "$1" -crop "$2" +repage -fill white +opaque black -format '%[fx:int(100*(1-mean))]' info: 2>/dev/null; }
if [ -n "$list" ] && [ -s "$out/screen.png" ]; then
    echo "the list in the screenshot: $(colours "$out/screen.png" "$list") colours, $(black "$out/screen.png" "$list")% black;" \
        "in a capture of the root window: $(colours "$out/root.png" "$list") colours, $(black "$out/root.png" "$list")% black"
    # The list's lines: a background, a highlight and text, not a box of one colour.
    [ "$(colours "$out/screen.png" "$list")" -ge 3 ] || fail "the drop-down list shows as one colour"
    [ "$(black "$out/screen.png" "$list")" -lt 50 ] || fail "the drop-down list shows black"
fi
if [ -n "$dialog" ] && [ -s "$out/screen.png" ]; then
    [ "$(colours "$out/screen.png" "$dialog")" -gt 20 ] || fail "the dialog shows as a few colours"
fi
echo "pictures in $out"
[ "$failed" = 0 ] && echo "PASS"
exit "$failed"

#!/usr/bin/env bash
# Writes what the X display ($DISPLAY) shows as a PNG, window by window: every shown top-level window is
# taken from its own picture and put at its place over the screen's, bottom one first. A capture of the root
# window alone shows Wine's pop-ups (drop-down lists, menus) as black boxes.
#   xshot.sh <output.png>
set -euo pipefail
out=${1:?usage: xshot.sh <output.png>}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
xwd -root -silent | convert xwd:- "$work/screen.png"
layers=()
n=0
# The root's children, top one first: "<id> ... <width>x<height>+<x>+<y>  +<absolute x>+<absolute y>".
while read -r id size; do
    [ "$(xwininfo -id "$id" 2>/dev/null | sed -n 's/^ *Map State: //p')" = IsViewable ] || continue
    case "$size" in 1x1+*) continue ;; esac
    at=${size#*+}
    # A window that closes meanwhile is left out.
    xwd -id "$id" -silent 2>/dev/null | convert xwd:- "$work/$n.png" 2>/dev/null || continue
    layers=("$work/$n.png" -geometry "+${at%%+*}+${at#*+}" -composite "${layers[@]}")
    n=$((n + 1))
done < <(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .* \([0-9]*x[0-9]*\)+-*[0-9]*+-*[0-9]* *+\(-*[0-9]*\)+\(-*[0-9]*\)$/\1 \2+\3+\4/p')
convert "$work/screen.png" "${layers[@]}" "png:$out"

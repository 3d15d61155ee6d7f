#!/usr/bin/env bash
# Stages the built suite into a Wine prefix as an installer would: files, HKLM values, COM registration.
#   stage.sh <build-dir> <wine-dir>
set -euo pipefail
build=$(cd "${1:?build dir}" && pwd)
winedir=$(cd "${2:?wine dir}" && pwd)
export WINEPREFIX="$winedir/prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINE=/usr/lib/wine/wine
cmake --install "$build" --prefix "$WINEPREFIX/drive_c" >/dev/null
app='C:\Program Files\Norvane Corporation\Pellux Daytide'
"$WINE" reg.exe add 'HKLM\SOFTWARE\Norvane Corporation\Orvel' /v ApplicationPath /d "$app\\Pelday.exe" /f \
    </dev/null >/dev/null 2>&1
while IFS= read -r rel; do
    [ -n "$rel" ] || continue
    win="C:\\${rel//\//\\}"
    if ! "$WINE" regsvr32.exe /s "$win" </dev/null >/dev/null 2>&1; then
        echo "stage: registration of $win failed" >&2
        exit 1
    fi
done <"$build/stage-com-servers.txt"
while IFS= read -r rel; do
    [ -n "$rel" ] || continue
    win="C:\\${rel//\//\\}"
    if ! "$WINE" "$win" /RegServer </dev/null >/dev/null 2>&1; then
        echo "stage: registration of $win failed" >&2
        exit 1
    fi
done <"$build/stage-local-servers.txt"

#!/usr/bin/env bash
# The settings dialog's benchmark, run by hand: the dialog's creation to the end of its initialisation against a
# probe that makes the same windows from the same templates without the pages' logic, in one interleaved loop in
# one process (bench/DialogBench.cpp), then each page's making and load beside the probe's share of it; last, the
# settings program from its start to its dialog shown and answering against the bench's own program showing one
# window (half as many rounds). The machine's load before and after is printed: the figures are worth as much as
# the load was steady.
# It runs in a prefix of its own (<build-dir>/wine-bench, a copy of the staged one), from the staged program
# folder, where the dialog finds its libraries and files. The control library's stand-in answers every message
# box (a page that fails to load shows one, and no one would answer it here); any box shown fails the bench.
#   bench/dialog_bench.sh <build-dir> [rounds]    (dialog_bench built, the suite staged into <build-dir>/wine)
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: dialog_bench.sh <build-dir> [rounds]}" && pwd)
rounds=${2:-15}
[ -f "$build/wine/.created" ] || { echo "dialog_bench: stage the suite first (tools/test.sh or tools/run.sh)" >&2; exit 2; }
[ -x "$build/bench/dialog_bench.exe" ] || { echo "dialog_bench: build the dialog_bench target first" >&2; exit 2; }
. "$top/bench/bench_common.sh"
bench_staged_prefix "$build"
app="$WINEPREFIX/drive_c/Program Files/Norvane Corporation/Pellux Daytide"
# Without its debug sections, as the installed programs are: Wine reads every section of an image it loads.
i686-w64-mingw32-strip -o "$app/dialog_bench.exe" "$build/bench/dialog_bench.exe"
log="$WINEPREFIX/drive_c/users/Public/dialog-bench-plv.log"
rm -f "$log"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
status=0
(cd "$app" && PLV_STANDIN_ANSWER=1 PLV_STANDIN_LOG='C:\users\Public\dialog-bench-plv.log' \
    timeout 600 /usr/lib/wine/wine dialog_bench.exe "$rounds" </dev/null &&
    timeout 600 /usr/lib/wine/wine dialog_bench.exe start "$(((rounds + 1) / 2))" </dev/null) | tr -d '\r' || status=$?
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -f "$log" ] && grep -q '^PalvoMessageBox' "$log"; then
    echo "dialog_bench: the dialog showed a message box:" >&2
    grep '^PalvoMessageBox' "$log" | head -3 >&2
    exit 1
fi
exit "$status"

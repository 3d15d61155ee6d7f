#!/usr/bin/env bash
# The settings dialog's benchmark, run by hand: the dialog's creation to the end of its initialisation against a
# probe that makes the same windows from the same templates without the pages' logic, in one interleaved loop in
# one process (bench/DialogBench.cpp), then each page's making and load beside the probe's share of it; last, the
# settings program from its start to its dialog shown and answering against the bench's own program showing one
# window (half as many rounds), and the first dialog of a process page by page (in as many processes). The
# machine's load before and after is printed: the figures are worth as much as the load was steady.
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
# The first dialog of a process, as every start makes it: each page's first making and load, the median of
# several processes.
cold=$(for ((r = 0; r < (rounds + 1) / 2; ++r)); do
    (cd "$app" && PLV_STANDIN_ANSWER=1 PLV_STANDIN_LOG='C:\users\Public\dialog-bench-plv.log' timeout 120 /usr/lib/wine/wine dialog_bench.exe cold </dev/null) | tr -d '\r'
done)
echo
echo "The first dialog of a process (as at every start of the program), median of $(((rounds + 1) / 2)) processes:"
printf '%-34s %9s %9s\n' part "make ms" "load ms"
awk -F'\t' '{ if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } make[$1, ++count[$1]] = $2; load[$1, count[$1]] = $3 }
    function med(a, name, k,    i, j, t, v) { for (i = 1; i <= k; ++i) v[i] = a[name, i]
        for (i = 1; i <= k; ++i) for (j = i + 1; j <= k; ++j) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
        return v[int((k + 1) / 2)] }
    END { for (i = 1; i <= n; ++i) printf "%-34s %9.1f %9.1f\n", order[i], med(make, order[i], count[order[i]]),
        med(load, order[i], count[order[i]]) }' <<<"$cold"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -f "$log" ] && grep -q '^PalvoMessageBox' "$log"; then
    echo "dialog_bench: the dialog showed a message box:" >&2
    grep '^PalvoMessageBox' "$log" | head -3 >&2
    exit 1
fi
exit "$status"

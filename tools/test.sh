#!/usr/bin/env bash
# Builds the suite, stages it into the project's Wine prefix and the whole-program tests' own prefixes
# (copies of it, made once), and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${DAYTIDE_BUILD_DIR:-$top/build}"
"$top/tools/setup.sh"
cmake -S "$top" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -- -k 0
# Only servers started here are stopped here.
started=()
stop_started() {
    local dir
    for dir in "${started[@]}"; do
        "$top/tools/wineprefix.sh" stop "$dir"
    done
}
trap stop_started EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
start_staged() {
    if [ "$("$top/tools/wineprefix.sh" start "$1" ${2:+"$2"})" = started ]; then
        echo "$1" >"$1/.started-by-test"
    fi
    "$top/tools/stage.sh" "$build" "$1"
}
start_staged "$build/wine"
[ -f "$build/wine/.started-by-test" ] && started+=("$build/wine") && rm "$build/wine/.started-by-test"
pids=()
while IFS= read -r name; do
    [ -n "$name" ] || continue
    start_staged "$build/$name" "$build/wine" &
    pids+=($!)
done <"$build/stage-prefixes.txt"
failed=0
for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
done
while IFS= read -r name; do
    [ -n "$name" ] && [ -f "$build/$name/.started-by-test" ] || continue
    started+=("$build/$name")
    rm "$build/$name/.started-by-test"
done <"$build/stage-prefixes.txt"
[ "$failed" = 0 ] || { echo "test: staging failed" >&2; exit 1; }
cd "$build"
ctest -j "$(nproc)" --output-on-failure "$@"

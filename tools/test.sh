#!/usr/bin/env bash
# Builds the suite, stages it into the project's Wine prefix and into the whole-program tests' own prefixes
# (copies of it, made once, each with its own server), and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${DAYTIDE_BUILD_DIR:-$top/build}"
# Wine takes only absolute prefix paths: a build directory named relative to here is made absolute.
mkdir -p "$build" && build=$(cd "$build" && pwd)
"$top/tools/setup.sh"
cmake -S "$top" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -- -k 0
# Only servers started here are stopped here: their wine dirs are listed in $started.
started=$(mktemp)
# The prefixes are stopped side by side: each stop waits for its own server to end.
stop_started() {
    local dir
    while IFS= read -r dir; do
        "$top/tools/wineprefix.sh" stop "$dir" || echo "test: stopping $dir failed" >&2 &
    done <"$started"
    wait
    rm -f "$started"
}
trap stop_started EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
start_staged() {
    if [ "$("$top/tools/wineprefix.sh" start "$@")" = started ]; then
        echo "$1" >>"$started"
    fi
    "$top/tools/stage.sh" "$build" "$1"
}
start_staged "$build/wine"
pids=()
while IFS= read -r name; do
    [ -n "$name" ] || continue
    start_staged "$build/$name" "$build/wine" &
    pids+=($!)
done <"$build/stage-prefixes.txt"
for pid in "${pids[@]}"; do
    wait "$pid" || { echo "test: staging a test's prefix failed" >&2; exit 1; }
done
cd "$build"
ctest -j "$(nproc)" --output-on-failure "$@"

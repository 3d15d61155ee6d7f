#!/usr/bin/env bash
# Builds the suite, stages it into the project's Wine prefix and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${DAYTIDE_BUILD_DIR:-$top/build}"
"$top/tools/setup.sh"
cmake -S "$top" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -- -k 0
# Only a server started here is stopped here.
if [ "$("$top/tools/wineprefix.sh" start "$build/wine")" = started ]; then
    trap '"$top/tools/wineprefix.sh" stop "$build/wine"' EXIT
fi
"$top/tools/stage.sh" "$build" "$build/wine"
cd "$build"
ctest -j "$(nproc)" --output-on-failure "$@"

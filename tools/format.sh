#!/usr/bin/env bash
# Formats the suite's C++ sources with the project's .clang-format; --check only reports the files that
# differ and fails when there are any (CI runs it so), and fails on a merge's conflict markers left in any tracked
# file.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
mode=${1:-fix}
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "$mode" = --check ]; then
    bad=0
    for f in "${files[@]}"; do
        if ! clang-format --style=file "$f" | cmp -s - "$f"; then
            echo "not formatted: $f"
            bad=1
        fi
    done
    [ "$bad" = 0 ] || { echo "run tools/format.sh to format them"; exit 1; }
    if git grep -nIE '^(<<<<<<<|>>>>>>>)( |$)' -- . ; then
        echo "conflict markers left by a merge"
        exit 1
    fi
else
    clang-format --style=file -i "${files[@]}"
fi

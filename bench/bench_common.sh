# Sourced by the bench scripts (after they set $top).
# bench_prefix <wine-dir>: starts the server of the prefix unless it runs, exports the prefix's environment and
# makes a scratch folder $work; at the end only a server started here is stopped, and $work goes.
bench_prefix() {
    work=$(mktemp -d)
    bench_started=
    if [ "$("$top/tools/wineprefix.sh" start "$1")" = started ]; then
        bench_started=$1
    fi
    trap '[ -z "$bench_started" ] || "$top/tools/wineprefix.sh" stop "$bench_started"; rm -rf "$work"' EXIT
    eval "$("$top/tools/wineprefix.sh" env "$1")"
}

# The median of the numbers given.
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

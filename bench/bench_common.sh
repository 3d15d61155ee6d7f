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

# bench_staged_prefix <build-dir>: a prefix of the bench's own, <build-dir>/wine-bench, made as a copy of the
# staged <build-dir>/wine, started and staged anew; its environment exported and its folder in $winedir. Only a
# server started here is stopped at the end ($bench_stop_wine says whether it was, for a trap set later).
bench_staged_prefix() {
    winedir="$1/wine-bench"
    bench_stop_wine=false
    trap '! $bench_stop_wine || "$top/tools/wineprefix.sh" stop "$winedir"' EXIT
    "$top/tools/wineprefix.sh" create "$winedir" "$1/wine" >/dev/null
    if [ "$("$top/tools/wineprefix.sh" start "$winedir")" = started ]; then
        bench_stop_wine=true
    fi
    "$top/tools/stage.sh" "$1" "$winedir"
    eval "$("$top/tools/wineprefix.sh" env "$winedir")"
    export WINEPREFIX
}

# The median of the numbers given.
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# interleaved <rounds> <a> <b>: runs the commands a and b once a round, the first of each round alternating, so
# that whatever else the machine does weighs on both alike; what each prints goes to first_results and
# second_results, one entry a round.
interleaved() {
    local r
    first_results=()
    second_results=()
    for ((r = 0; r < $1; ++r)); do
        if ((r % 2 == 0)); then
            first_results+=("$($2)")
            second_results+=("$($3)")
        else
            second_results+=("$($3)")
            first_results+=("$($2)")
        fi
    done
}

#!/usr/bin/env bash
# The feed refresh benchmark, run by hand: bench/FeedBench.cpp under Wine against curl and xsltproc, all on the
# same bytes from the same native loopback server (bench/feed_server_native, built in build/native), in one interleaved loop: every
# round refreshes each feed once on the board and fetches it (with the site icon) once with curl and transforms
# it once with xsltproc, the two sides taking turns at going first; twice: with the site icon unchanged (the
# board asks with the validators of its icon movie's answer, curl with the icon's saved ETag, both answered 304)
# and with the icon fetched in full on both sides (the board's movie changed on disk first, so it is made anew). Beside the board's times stand curl's own
# (--write-out time_total) and xsltproc's own (--timing: the document's parse, the transform and the save; its
# style sheet's compile apart, as the board keeps its sheet), and the whole processes of both. Then the forms of
# the transform that MSXML offers, timed apart (feed_bench.exe forms).
# curl and xsltproc are no part of the build's set-up; missing ones are installed here when this runs as root.
# With "floor" it sets the board's refresh of a changed feed against its floor instead (feed_bench.exe pair): the
# Windows calls that refresh makes, made directly with nothing of ours between them (see Floor in
# bench/FeedBench.cpp), paired round by round on the same bytes, each round led by another of the three (the
# refresh, the floor with the transform into a document as the refresh makes it, the floor with the transform
# into text); it prints the medians of the whole, of the floor, of their ratio and of each step.
# With "bytes" it compares what the refreshes write (the cache files, the icon movies, the channel list) with what
# another build's feed_bench.exe writes on the same bytes (feed_bench.exe caches): every generated channel
# refreshed from its earlier cache and every feed of the tests' fixtures as a new channel; it fails when a file
# differs.
#   bench/feed_bench.sh <build-dir> [floor] [rounds [feeds]]   (feed_bench and daytide_native built, the suite
#                                                       staged into <build-dir>/wine; feeds: only the first,
#                                                       smallest ones in the rounds)
#   bench/feed_bench.sh <build-dir> bytes <feed_bench.exe of another build>
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: feed_bench.sh <build-dir> [floor] [rounds [feeds]]}" && pwd)
floor=false
reference=
if [ "${2:-}" = floor ]; then
    floor=true
    shift
elif [ "${2:-}" = bytes ]; then
    reference=${3:?usage: feed_bench.sh <build-dir> bytes <feed_bench.exe of the build to compare with>}
    [ -x "$reference" ] || { echo "feed_bench: no $reference" >&2; exit 2; }
    floor=true
fi
runs=${2:-5}
missing=()
for tool in curl xsltproc; do
    $floor || command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
        apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
    else
        echo "feed_bench: missing ${missing[*]} (apt-get install ${missing[*]})" >&2
        exit 2
    fi
fi
server_bin="$build/native/feed_server"
[ -x "$build/bench/feed_bench.exe" ] && [ -x "$server_bin" ] ||
    { echo "feed_bench: build the feed_bench and daytide_native targets first" >&2; exit 2; }
work=$(mktemp -d)
stop_wine=false
server_pid=
cleanup() {
    # The server ends when its input closes; only processes started here are waited for or stopped.
    if [ -n "$server_pid" ]; then
        exec {hold}>&-
        wait "$server_pid" 2>/dev/null || true
    fi
    if $stop_wine; then
        "$top/tools/wineprefix.sh" stop "$build/wine"
    fi
    rm -rf "$work"
}
trap cleanup EXIT
if [ "$("$top/tools/wineprefix.sh" start "$build/wine")" = started ]; then
    stop_wine=true
fi
eval "$("$top/tools/wineprefix.sh" env "$build/wine")"
WINE=/usr/lib/wine/wine
sheet="$top/data/feed2cache.xslt"
winpath() { "$WINE" winepath.exe -w "$1" 2>/dev/null | tr -d '\r'; }

mkdir "$work/feeds" "$work/out"
mkfifo "$work/server.in"
"$server_bin" "$work/feeds" <"$work/server.in" >"$work/port" &
server_pid=$!
exec {hold}>"$work/server.in"
for _ in $(seq 100); do
    [ -s "$work/port" ] && break
    sleep 0.05
done
port=$(head -n1 "$work/port")
[ -n "$port" ] || { echo "feed_bench: the server did not start" >&2; exit 1; }

# The feed library links the UI library, whose stand-in lies in the build.
export WINEPATH="$(winpath "$build/standins/plv")"
# start_board <feed_bench.exe> <work folder>
start_board() {
    coproc BENCH { DISPLAY= "$WINE" "$1" "$(winpath "$2")" "$(winpath "$sheet")" "$port"; }
    read -r ready <&"${BENCH[0]}" || true
    [ "${ready%$'\r'}" = ready ] || { echo "feed_bench: the board's side did not start" >&2; exit 1; }
}
if [ -n "$reference" ]; then
    # What the refreshes write, by this build and by the other, on the same bytes: the generated channels from
    # their earlier caches, and the tests' fixtures as new channels.
    # The server keeps what it read: the other side's feeds, written into a folder of its own, are the same bytes.
    mkdir -p "$work/old/feeds"
    for file in "$top"/tests/modules/feeds/fixtures/*.xml "$top"/tests/modules/feeds/fixtures/*.rdf; do
        cp "$file" "$work/feeds/fixture-$(basename "$file")"
        cp "$file" "$work/old/feeds/fixture-$(basename "$file")"
    done
    for side in new old; do
        exe="$build/bench/feed_bench.exe"
        folder=$work
        if [ "$side" = old ]; then
            exe=$reference
            folder=$work/old
        fi
        start_board "$exe" "$folder"
        echo "caches $(winpath "$work/$side-out")" >&"${BENCH[1]}"
        IFS= read -r count <&"${BENCH[0]}"
        exec {BENCH[1]}>&-
        wait "$BENCH_PID" || true
    done
    echo "What the refreshes of ${count%$'\r'} feeds wrote (cache files, icon movies, channel list), this build against"
    echo "$reference:"
    if diff -r "$work/old-out" "$work/new-out"; then
        echo "the same bytes: $(ls "$work/new-out" | wc -l) files, $(cat "$work/new-out"/* | wc -c) bytes"
        exit 0
    fi
    exit 1
fi
start_board "$build/bench/feed_bench.exe" "$work"
feeds=$(ls "$work/feeds" | grep -c '^feed[0-9]*\.xml$')
if [ -n "${3:-}" ] && [ "$3" -lt "$feeds" ]; then
    feeds=$3
fi
if $floor; then
    load_before=$(cut -d' ' -f1-3 /proc/loadavg)
    for run in $(seq "$runs"); do
        for ((feed = 0; feed < feeds; feed++)); do
            echo "pair $feed" >&"${BENCH[1]}"
            IFS= read -r line <&"${BENCH[0]}"
            echo "${line%$'\r'}"
        done
    done >"$work/pairs.tsv"
    exec {BENCH[1]}>&-
    wait "$BENCH_PID" || true
    cat <<EOF
A changed feed's refresh on the board against its floor (the same Windows calls made directly), the same bytes
from the same native server, $runs rounds, each round's order turned; load $load_before before,
$(cut -d' ' -f1-3 /proc/loadavg) after, on $(nproc) cores; medians, ms.
  refresh = the board's whole refresh: fetch (with the system's connectivity answer, asked afresh), load, sheet,
            reload, finish, icon (asked with its validators, answered 304), save, merge;
  floor   = connectivity + fetch + icon + load + transform, the transform into a document as the refresh's
            (floor txt: into text, the form of the refresh before it transformed into a document);
  r/f, r/ft = the ratio of each round, refresh over floor (over floor txt);
  ours    = refresh - floor: the steps' excess over the floor's calls, each step beside the floor's; the merge
            is its loads ahead (prep, on the worker) and the update with its save (on the user-interface thread);
            i.files = making and deleting the two temporary files that the icon step makes before it asks.
EOF
    awk -F'\t' '
        function median(list,    n, v, i, j, t) {
            n = split(list, v, " ")
            for (i = 2; i <= n; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
            return v[int((n + 1) / 2)]
        }
        function add(name, value) { col[name, f] = col[name, f] " " value }
        function m(name) { return median(col[name, f]) }
        {
            f = $1; items[f] = $2
            add("r", $3); add("f", $4); add("ft", $5); add("rf", $3 / $4); add("rft", $3 / $5); add("ours", $3 - $4)
            add("fetch", $6); add("load", $7); add("sheet", $8); add("reload", $9); add("finish", $10)
            add("icon", $11); add("save", $12); add("merge", $13)
            add("fconn", $14); add("ffetch", $15); add("ficon", $16); add("fload", $17); add("ftr", $18)
            add("fttr", $19); add("prep", $13 - $20); add("upd", $20); add("ifiles", $21)
            if (!(f in seen)) { seen[f] = 1; order[++count] = f }
        }
        END {
            printf "%5s %8s %8s %9s %6s %6s %7s\n", "items", "refresh", "floor", "floor txt", "r/f", "r/ft", "ours"
            for (k = 1; k <= count; k++) {
                f = order[k]
                printf "%5d %8.2f %8.2f %9.2f %6.3f %6.3f %7.2f\n", items[f], m("r"), m("f"), m("ft"), m("rf"),
                       m("rft"), m("ours")
            }
            print ""
            print "Step by step, the refresh | the floor (medians, ms):"
            printf "%5s %6s %6s %6s %6s %6s %6s %6s %6s %6s | %6s %6s %6s %6s %7s %7s %7s\n", "items", "fetch",
                   "load", "sheet", "reload", "finish", "icon", "save", "prep", "update", "conn", "fetch", "icon",
                   "load", "transf", "tr.txt", "i.files"
            for (k = 1; k <= count; k++) {
                f = order[k]
                printf "%5d %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f | %6.2f %6.2f %6.2f %6.2f %7.2f %7.2f %7.2f\n",
                       items[f], m("fetch"), m("load"), m("sheet"), m("reload"), m("finish"), m("icon"), m("save"),
                       m("prep"), m("upd"), m("fconn"), m("ffetch"), m("ficon"), m("fload"), m("ftr"), m("fttr"), m("ifiles")
            }
        }' "$work/pairs.tsv"
    exit 0
fi
now_us() { echo $(($(date +%s%N) / 1000)); }
board() {
    echo "$1" >&"${BENCH[1]}"
    IFS= read -r line <&"${BENCH[0]}"
    line=${line%$'\r'}
}
# others <feed> kept|full: curl fetches the feed and then the icon on the same connection, conditionally (kept)
# or in full.
others() {
    local url="http://127.0.0.1:$port" t0 t1 t2 t3 own timing
    t0=$(now_us)
    if [ "$2" = kept ]; then
        own=$(curl -sS --fail -o "$work/out/feed.xml" -w '%{time_total}\n' "$url/feed$1.xml" \
            --next -sS --fail -o "$work/out/icon.ico" --etag-compare "$work/icon.etag" \
            -w '%{time_total} %{http_code}\n' "$url/favicon.ico")
        [ "$(sed -n '2s/.* //p' <<<"$own")" = 304 ] || { echo "feed_bench: curl's icon request got no 304" >&2; exit 1; }
        own=$(sed '2s/ .*//' <<<"$own")
    else
        own=$(curl -sS --fail -o "$work/out/feed.xml" -o "$work/out/icon.ico" -w '%{time_total}\n' \
            "$url/feed$1.xml" "$url/favicon.ico")
    fi
    t1=$(now_us)
    cmp -s "$work/out/feed.xml" "$work/feeds/feed$1.xml" || { echo "feed_bench: curl got other bytes" >&2; exit 1; }
    t2=$(now_us)
    timing=$(xsltproc --timing -o "$work/out/cache.xml" "$sheet" "$work/out/feed.xml" 2>&1 >/dev/null)
    t3=$(now_us)
    curl_feed=$(sed -n 1p <<<"$own")
    curl_icon=$(sed -n 2p <<<"$own")
    xp=$(awk '/^Parsing document|^Running stylesheet/ { s += $(NF - 1) } END { print s + 0 }' <<<"$timing")
    curl_proc=$(((t1 - t0)))
    xp_proc=$(((t3 - t2)))
}
curl -sS -o /dev/null --etag-save "$work/icon.etag" "http://127.0.0.1:$port/favicon.ico"
# pair <feed> kept|full: one round of both sides, the order turned by `turn`.
pair() {
    local request=$1
    [ "$2" = full ] && request="full $1"
    if ((turn % 2)); then
        board "$request"
        others "$1" "$2"
    else
        others "$1" "$2"
        board "$request"
    fi
    turn=$((turn + 1))
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$line" "$curl_feed" "$curl_icon" "$curl_proc" "$xp" "$xp_proc"
}
turn=0
for run in $(seq "$runs"); do
    for ((feed = 0; feed < feeds; feed++)); do
        if ((run % 2)); then
            pair "$feed" kept >>"$work/rounds.tsv"
            pair "$feed" full >>"$work/full.tsv"
        else
            pair "$feed" full >>"$work/full.tsv"
            pair "$feed" kept >>"$work/rounds.tsv"
        fi
    done
done
# Then the refresh of a feed that did not change: the board's worker and finishing step ask with the validators
# of their last answer, curl with the ETag it saved; the server answers both with 304.
for ((feed = 0; feed < feeds; feed++)); do
    curl -sS -o /dev/null --etag-save "$work/etag$feed" "http://127.0.0.1:$port/feed$feed.xml"
done
same_board() {
    echo "same $1" >&"${BENCH[1]}"
    IFS= read -r same <&"${BENCH[0]}"
    same=${same%$'\r'}
}
same_peer() {
    local t0 t1 out
    t0=$(now_us)
    out=$(curl -sS -o /dev/null --etag-compare "$work/etag$1" -w '%{time_total} %{http_code}' \
        "http://127.0.0.1:$port/feed$1.xml")
    t1=$(now_us)
    [ "${out#* }" = 304 ] || { echo "feed_bench: curl's conditional request got ${out#* }" >&2; exit 1; }
    peer_own=${out% *}
    peer_proc=$((t1 - t0))
}
for run in $(seq "$runs"); do
    for ((feed = 0; feed < feeds; feed++)); do
        if (((run + feed) % 2)); then
            same_board "$feed"
            same_peer "$feed"
        else
            same_peer "$feed"
            same_board "$feed"
        fi
        printf '%s\t%s\t%s\t%s\n' "$feed" "$same" "$peer_own" "$peer_proc"
    done
done >"$work/same.tsv"
# Then each step alone, repeated, on the board's side.
echo steps >&"${BENCH[1]}"
while IFS= read -r line <&"${BENCH[0]}"; do
    line=${line%$'\r'}
    [ "$line" = end ] && break
    echo "$line"
done >"$work/steps.txt"
exec {BENCH[1]}>&-
wait "$BENCH_PID" || true

cat <<EOF
Feed refresh on the board (MSXML and WinINet under Wine) against curl and xsltproc, same bytes, same native
server, one interleaved loop; medians of $runs rounds, ms. Item limit of the merge: the board's default (50).
  fetch = the feed's body into a file; curl = curl's own time_total for the feed (curl proc: its whole process,
          the feed and the icon);
  transf = load (decode + parse) + feed2cache.xslt + reload of its output + finish + save;
  xp = xsltproc's own parse + transform + save (--timing, whole ms); xp proc = its whole process;
  dec%, rep% = decode and repair alone on the same bytes, as a share of transf;
  icon = the favicon step; merge = prepare + update + the icon movie's placing (ui: the user-interface thread's
         share);
  whole = fetch + transf + icon + merge, against curl (feed + icon, own times) + xp.
EOF
report() {
sort -t$'\t' -k1,1n "$1" | awk -F'\t' '
    function median(list,    n, v, i, j, t) {
        n = split(list, v, " ")
        for (i = 2; i <= n; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
        return v[int((n + 1) / 2)]
    }
    function add(name, value) { col[name, f] = col[name, f] " " value }
    function m(name) { return median(col[name, f]) }
    BEGIN {
        printf "%5s %6s %6s %5s %5s %7s %6s %6s %5s %5s %6s %6s %5s %7s %7s %6s %6s\n", "items", "KiB", "fetch",
               "curl", "f/c", "transf", "xp", "t/xp", "dec%", "rep%", "icon", "merge", "ui", "whole", "c+xp",
               "w/c+x", "w/proc"
    }
    {
        f = $1; items[f] = $2; kib[f] = $3 / 1024
        transf = $5 + $6 + $7 + $8 + $10
        whole = $4 + transf + $9 + $11
        add("fetch", $4); add("transf", transf); add("icon", $9); add("merge", $11); add("ui", $12)
        add("dec", 100 * $13 / transf); add("rep", 100 * $14 / transf); add("whole", whole)
        add("load", $5); add("sheet", $6); add("reload", $7); add("finish", $8); add("save", $10)
        add("curl", $15 * 1000); add("other", ($15 + $16) * 1000 + $18); add("xp", $18)
        add("procs", ($17 + $19) / 1000); add("fc", $4 / ($15 * 1000))
        add("txp", transf / ($18 < 0.5 ? 0.5 : $18)); add("wo", whole / (($15 + $16) * 1000 + $18))
        add("wp", whole / (($17 + $19) / 1000))
        if (!(f in seen)) { seen[f] = 1; order[++count] = f }
    }
    END {
        for (k = 1; k <= count; k++) {
            f = order[k]
            printf "%5d %6.1f %6.2f %5.2f %5.2f %7.2f %6.1f %6.2f %5.1f %5.1f %6.2f %6.2f %5.2f %7.2f %7.2f %6.2f %6.2f\n",
                   items[f], kib[f], m("fetch"), m("curl"), m("fc"), m("transf"), m("xp"), m("txp"), m("dec"),
                   m("rep"), m("icon"), m("merge"), m("ui"), m("whole"), m("other"), m("wo"), m("wp")
        }
        print ""
        print "The board'"'"'s transform step by step (medians, ms):"
        printf "%5s %7s %7s %7s %7s %7s\n", "items", "load", "sheet", "reload", "finish", "save"
        for (k = 1; k <= count; k++) {
            f = order[k]
            printf "%5d %7.2f %7.2f %7.2f %7.2f %7.2f\n", items[f], m("load"), m("sheet"), m("reload"),
                   m("finish"), m("save")
        }
    }'
}
echo
echo "The feed changed, the site icon did not (the board's icon movie kept on its 304, curl's icon request 304):"
report "$work/rounds.tsv"
echo
echo "The feed changed, the site icon fetched in full on both sides (the board makes its movie anew):"
report "$work/full.tsv"
echo
echo "A feed that did not change (the board's validators and curl's saved ETag, both answered 304): the board's"
echo "whole refresh (worker and finishing step) against curl's own time_total and its whole process (medians, ms):"
awk -F'\t' '
    function median(list,    n, v, i, j, t) {
        n = split(list, v, " ")
        for (i = 2; i <= n; i++) { t = v[i]; for (j = i - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
        return v[int((n + 1) / 2)]
    }
    FNR == NR { items[$1] = $2; next }
    {
        f = $1; own = $3 * 1000; proc = $4 / 1000
        board[f] = board[f] " " $2; curl[f] = curl[f] " " own; procs[f] = procs[f] " " proc
        r[f] = r[f] " " $2 / own; rp[f] = rp[f] " " $2 / proc
        if (!(f in seen)) { seen[f] = 1; order[++count] = f }
    }
    END {
        printf "%5s %7s %6s %6s %7s %6s\n", "items", "board", "curl", "b/c", "c proc", "b/proc"
        for (k = 1; k <= count; k++) {
            f = order[k]
            printf "%5d %7.2f %6.2f %6.2f %7.2f %6.2f\n", items[f], median(board[f]), median(curl[f]), median(r[f]),
                   median(procs[f]), median(rp[f])
        }
    }' "$work/rounds.tsv" "$work/same.tsv"
echo
echo "Each step of the board's refresh alone, repeated (medians, ms): the system's connectivity answer (asked"
echo "afresh; a fetch within a second of the last answer goes by that one), the fetch, the feed's load, the sheet,"
echo "the reload of its output, the finish, the save, the site icon (icon: asked with its movie's validators,"
echo "answered 304; i.304 that request alone; i.get its fetch in full, i.swf its movie), a cache"
echo "file's load, the merge's loads ahead (prepare) and the merge with its save (update):"
cat "$work/steps.txt"
echo
if [ -x "$build/bench/wininet_probe.exe" ]; then
    echo "One request for the smallest feed, phase by phase (bench/WinInetProbe.cpp):"
    DISPLAY= "$WINE" "$build/bench/wininet_probe.exe" "http://127.0.0.1:$port/feed0.xml" </dev/null | tr -d '\r'
    echo
fi
DISPLAY= "$WINE" "$build/bench/feed_bench.exe" forms "$(winpath "$sheet")" </dev/null | tr -d '\r'

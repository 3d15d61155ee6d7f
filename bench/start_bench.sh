#!/usr/bin/env bash
# The start benchmark, run by hand: the board from its start to its first call into the movie (the answer to
# the movie's first command), a fresh start (no user's data, no samples' marker) and an everyday one, against
# `wine cmd /c exit` (a Wine process that starts and ends), in one interleaved loop in the same prefix, the
# sides taking turns at going first. The board runs in a prefix of
# its own (<build-dir>/wine-bench, a copy of the staged one) with a movie that asks one thing and quits.
#   bench/start_bench.sh <build-dir> [rounds]     (the suite built and staged into <build-dir>/wine)
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: start_bench.sh <build-dir> [rounds]}" && pwd)
rounds=${2:-10}
[ -f "$build/wine/.created" ] || { echo "start_bench: stage the suite first (tools/test.sh or tools/run.sh)" >&2; exit 2; }
winedir="$build/wine-bench"
# Only a server started here is stopped here.
stop_wine=false
trap '! $stop_wine || "$top/tools/wineprefix.sh" stop "$winedir"' EXIT
"$top/tools/wineprefix.sh" create "$winedir" "$build/wine" >/dev/null
if [ "$("$top/tools/wineprefix.sh" start "$winedir")" = started ]; then
    stop_wine=true
fi
"$top/tools/stage.sh" "$build" "$winedir"
eval "$("$top/tools/wineprefix.sh" env "$winedir")"
export WINEPREFIX
python3 - "$WINEPREFIX" "$rounds" <<'PY'
import glob, os, shutil, statistics, subprocess, sys, time

prefix, rounds = sys.argv[1], int(sys.argv[2])
wine = "/usr/lib/wine/wine"
app = os.path.join(prefix, "drive_c/Program Files/Norvane Corporation/Pellux Daytide")
import getpass
modules = os.path.join(prefix, "drive_c/users", getpass.getuser(), "AppData/Roaming/Norvane Corporation/Pellux Daytide/Modules")
log = os.path.join(prefix, "drive_c/users/Public/start-bench-calls.log")
env = dict(os.environ, FLASH_STANDIN_LOG="C:\\users\\Public\\start-bench-calls.log")
env.pop("DISPLAY", None)


def board():
    os.makedirs(modules, exist_ok=True)
    with open(os.path.join(modules, "main.swf"), "w") as movie:
        movie.write("fscommand\t_root\t<arg><msg>getSystemStatus</msg></arg>\nwait 300\n"
                    "fscommand\t_root\t<arg><msg>Quit</msg></arg>\n")
    if os.path.exists(log):
        os.remove(log)
    start = time.monotonic()
    process = subprocess.Popen([wine, os.path.join(app, "Pelday.exe")], cwd=app, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    first = None
    while first is None and time.monotonic() - start < 30:
        try:
            with open(log, encoding="utf-8", errors="replace") as calls:
                if any(line.startswith("TCallLabel\t") for line in calls):
                    first = time.monotonic() - start
        except FileNotFoundError:
            pass
        if first is None:
            time.sleep(0.002)
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    if first is None:
        sys.exit("start_bench: the board made no call into the movie within 30 s")
    return first


def peer():
    start = time.monotonic()
    subprocess.run([wine, "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    return time.monotonic() - start


sides = {"fresh": [], "everyday": [], "peer": []}


def fresh():
    # As after installing: no user's data and no samples' marker. The board copies the defaults and starts
    # the importer, which leaves the marker for the next start.
    shutil.rmtree(os.path.dirname(modules), ignore_errors=True)
    if os.path.exists(marker):
        os.remove(marker)
    return board()


def everyday():
    # The last start's importer may still be on its way: an everyday start is one that finds its marker.
    deadline = time.monotonic() + 10
    while not os.path.exists(marker) and time.monotonic() < deadline:
        time.sleep(0.01)
    if not os.path.exists(marker):
        sys.exit("start_bench: the importer left no marker")
    return board()


marker = os.path.join(prefix, "drive_c/ProgramData/Norvane Corporation/Pellux Daytide/SampleMusicRegistered")
runs = {"fresh": fresh, "everyday": everyday, "peer": peer}
order = ["fresh", "peer", "everyday"]
# A warm-up of each side, not counted.
for name in order:
    runs[name]()
for r in range(rounds):
    # Each side takes its turn at going first.
    for name in order[r % 3:] + order[:r % 3]:
        sides[name].append(runs[name]())
median = {name: statistics.median(times) * 1000 for name, times in sides.items()}
print(f"Board start to its first call into the movie against `wine cmd /c exit`, median of {rounds} rounds.")
print(f"{'fresh start (no user data, no marker)':<40} {median['fresh']:10.1f} ms")
print(f"{'everyday start':<40} {median['everyday']:10.1f} ms")
print(f"{'wine cmd /c exit':<40} {median['peer']:10.1f} ms")
print(f"{'ratio fresh / peer':<40} {median['fresh'] / median['peer']:10.2f}")
print(f"{'ratio everyday / peer':<40} {median['everyday'] / median['peer']:10.2f}")
PY

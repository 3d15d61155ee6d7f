#!/usr/bin/env bash
# The start benchmark, run by hand: the board from its start to its first call into the movie (the answer to
# the movie's first command), against `wine cmd /c exit` (a Wine process that starts and ends), in one
# interleaved loop in the same prefix, the two sides taking turns at going first. The board runs in a prefix of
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
import glob, os, statistics, subprocess, sys, time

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


# The first start copies the defaults and imports the samples: a warm-up, not counted. The later starts are
# the everyday ones: the samples' marker is there (the importer stand-in does not write it).
board()
marker = os.path.join(prefix, "drive_c/ProgramData/Norvane Corporation/Pellux Daytide/SampleMusicRegistered")
open(marker, "a").close()
peer()
ours, theirs = [], []
for r in range(rounds):
    if r % 2 == 0:
        ours.append(board())
        theirs.append(peer())
    else:
        theirs.append(peer())
        ours.append(board())
a, b = statistics.median(ours) * 1000, statistics.median(theirs) * 1000
print(f"Board start to its first call into the movie against `wine cmd /c exit`, median of {rounds} rounds.")
print(f"{'board start to the first movie call':<40} {a:10.1f} ms")
print(f"{'wine cmd /c exit':<40} {b:10.1f} ms")
print(f"{'ratio board / peer':<40} {a / b:10.2f}")
PY

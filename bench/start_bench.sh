#!/usr/bin/env bash
# The start benchmark, run by hand: the board from its start to its first call into the movie (the answer to
# the movie's first command), a fresh start (no user's data, no samples' marker) and an everyday one, against
# `wine cmd /c exit` (a Wine process that starts and ends), in one interleaved loop in the same prefix, the
# sides taking turns at going first. The board runs in a prefix of
# its own (<build-dir>/wine-bench, a copy of the staged one) with a movie that asks one thing and quits.
# With "trace" after the rounds, one more everyday start runs under Wine's relay trace of the calls that mark the
# steps of the start (the order of the application's start-up and of the main window's initialisation), and each
# step is printed with its time from the process start: the relay slows every step, so the times are for their
# order and shares, not for comparison with the rounds.
#   bench/start_bench.sh <build-dir> [rounds] [trace]    (the suite built and staged into <build-dir>/wine)
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: start_bench.sh <build-dir> [rounds]}" && pwd)
rounds=${2:-10}
trace=${3:-}
[ -f "$build/wine/.created" ] || { echo "start_bench: stage the suite first (tools/test.sh or tools/run.sh)" >&2; exit 2; }
. "$top/bench/bench_common.sh"
bench_staged_prefix "$build"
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
[ "$trace" = trace ] || exit 0
# The calls that mark the steps, traced by Wine's relay channel, and the DLL loads.
marks='InitCommonControls;CreateEventW;OleInitialize;CoRegisterMessageFilter;CoCreateInstance;OpenProcessToken;GdiplusStartup;LoadLibraryW;LoadLibraryExW;FindFirstFileW;CreateDialogIndirectParamW;DialogBoxIndirectParamW;SetTimer;ShowWindow;SetProcessWorkingSetSize;CreateThread'
/usr/lib/wine/wine reg.exe add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d "$marks" /f >/dev/null 2>&1
trap '/usr/lib/wine/wine reg.exe delete "HKCU\\Software\\Wine\\Debug" /v RelayInclude /f >/dev/null 2>&1; ! $bench_stop_wine || "$top/tools/wineprefix.sh" stop "$winedir"' EXIT
app="$WINEPREFIX/drive_c/Program Files/Norvane Corporation/Pellux Daytide"
(cd "$app" && WINEDEBUG=+timestamp,+loaddll,+relay,+process FLASH_STANDIN_LOG='C:\users\Public\start-bench-calls.log' \
    /usr/lib/wine/wine Pelday.exe </dev/null >/dev/null 2>"$winedir/start-trace.log") || true
python3 - "$winedir/start-trace.log" <<'PY'
import re, sys
# A step is marked by the first line of the board's main thread that matches its pattern, in the start's order.
steps = [
    # The next share is Wine's: the common controls' DLL registers its classes, and Wine starts its desktop process
    # for them unless another program of the prefix keeps it running.
    ("the program's own DLLs and Wine's loaded; Wine's desktop process", r"loaddll:.*Loaded .*Plv\.dll"),
    ("theme library and Wine's theme file (the desktop is up)", r"LoadLibraryExW\(.*light\.msstyles"),
    ("InitInstance: common controls, theme guard done", r"Call comctl32\.InitCommonControls"),
    ("start-up: single-instance event", r"CreateEventW\(.*Orvel Instance"),
    ("start-up: OLE and its message filter", r"Call combase\.CoRegisterMessageFilter"),
    ("start-up: Flash Player check (the control's library)", r"LoadLibraryExW\(.*FlashStandin"),
    ("start-up: shutdown privilege", r"Call advapi32\.OpenProcessToken"),
    ("start-up: GDI+", r"Call gdiplus\.GdiplusStartup"),
    ("language library", r"LoadLibraryW\(.*Setting_[a-z]+\.dll"),
    ("default data copied from the common Modules folder", r"FindFirstFileW\(.*ProgramData.*Modules.{1,2}\*"),
    ("main window created: the feed module's sweep, the Flash control", r"FindFirstFileW\(.*RSS.{1,2}Cache"),
    ("main window's initialisation: music module (media framework, plug-ins, volume, mixer)", r"LoadLibrary.*KavCs\.dll"),
    ("main window's initialisation: feed cache clean-up, movie loaded, timers started", r"Call user32\.SetTimer"),
    ("main window's initialisation: shown, working set trimmed", r"SetProcessWorkingSetSize"),
    ("first call into the movie (the stand-in writes its log)", r"GetEnvironmentVariableW \(L\"FLASH_STANDIN_LOG.*\n?"),
]
lines = open(sys.argv[1], errors="replace").read().splitlines()
first = next((l for l in lines if "Pelday.exe" in l and "loaddll" in l), None)
if first is None:
    sys.exit("start_bench: no trace of the board's start")
t0, main = float(first.split(":")[0]), first.split(":")[1]
found, at = [], 0
for name, pattern in steps:
    rx = re.compile(pattern)
    for i in range(at, len(lines)):
        parts = lines[i].split(":", 2)
        if len(parts) > 2 and parts[1] == main and rx.search(lines[i]):
            found.append((name, (float(parts[0]) - t0) * 1000))
            at = i + 1
            break
print("The steps of an everyday start under Wine's relay trace (ms from the board's first DLL load; each step's")
print("share is the time to the next mark):")
for k, (name, t) in enumerate(found):
    share = found[k + 1][1] - t if k + 1 < len(found) else 0
    print(f"{t:8.0f} {share:7.0f}  {name}")
PY

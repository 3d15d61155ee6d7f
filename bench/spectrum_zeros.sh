#!/usr/bin/env bash
# How often the spectrum bars drop flat while a tune plays, run by hand: runs the demo board headless (the
# README's run command, tools/run.sh, in <build-dir>/wine-run) until the first album has played and stopped
# (or the time bound, 300 s), then reads the movie's call log and counts the "onPump" updates whose every level
# is 0 while the latest music status was Play, in all and per tune, with each tune's pattern of updates at its
# start (1 a level above 0, 0 all zero).
#   bench/spectrum_zeros.sh [<build-dir> [<seconds>]]
# With a call log of an earlier run and no board wanted: SPECTRUM_ZEROS_LOG=<flash-calls.log> bench/spectrum_zeros.sh
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
log=${SPECTRUM_ZEROS_LOG:-}
if [ -z "$log" ]; then
    build=$(cd "${1:-$top/build}" && pwd)
    log="$build/wine-run/flash-calls.log"
    mkdir -p "$build/wine-run"
    # The run ends once its report shows a tune that played and then a stop.
    env -u DISPLAY DAYTIDE_BUILD_DIR="$build" DAYTIDE_RUN_SECONDS="${2:-300}" \
        DAYTIDE_RUN_UNTIL="sed -n '/^--- Music/,\$p' | awk '/: Play\$/ { p = 1 } p && /: Stop\$/ { s = 1 } END { exit !s }'" \
        "$top/tools/run.sh" >"$build/wine-run/spectrum-zeros-run.log" 2>&1 || true
fi
[ -s "$log" ] || { echo "spectrum_zeros: no call log at $log" >&2; exit 1; }
uptime
python3 - "$log" <<'PY'
import re, sys

status, title = None, None
tunes = {}  # title -> list of 0/1, in order
order = []
value = None
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    parts = line.rstrip("\r\n").split("\t")
    if len(parts) < 3:
        continue
    if parts[0] == "SetVariable":
        value = parts[2]
    elif parts[0] == "TCallLabel" and parts[2] == "onMusicStatusChanged" and value is not None:
        m = re.search(r' status="([^"]*)"', value)
        status = m.group(1) if m else None
        m = re.search(r' title="([^"]*)"', value)
        title = m.group(1) if m else None
    elif parts[0] == "TCallLabel" and parts[2] == "onPump" and value is not None and status == "Play":
        levels = [float(v) for v in re.findall(r"<freq>([-0-9.]+)</freq>", value)]
        if not levels:
            levels = [float(v) for v in value.split(",") if v.strip()]
        if title not in tunes:
            tunes[title] = []
            order.append(title)
        tunes[title].append(0 if all(v == 0.0 for v in levels) else 1)
total = sum(len(t) for t in tunes.values())
zeros = sum(t.count(0) for t in tunes.values())
if total == 0:
    print("spectrum_zeros: no onPump update while playing", file=sys.stderr)
    sys.exit(1)
print(f"onPump updates while playing: {total}, all zero: {zeros} ({100.0 * zeros / total:.1f}%)")
for t in order:
    u = tunes[t]
    print(f"  {t}: {len(u)} updates, {u.count(0)} all zero ({100.0 * u.count(0) / len(u):.1f}%), "
          f"first 40: {''.join(map(str, u[:40]))}")
PY

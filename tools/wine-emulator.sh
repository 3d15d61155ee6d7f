#!/usr/bin/env bash
# Runs a Windows program of the build under Wine: the emulator that CTest (and the build) start the programs
# with. The program's stderr goes through a file, copied out when it ends: Wine hands a program's stderr to
# the processes it starts (a local COM server, the desktop's explorer), and one of those that outlives the
# program (a server whose client was ended never learns it) would hold CTest's pipe open until the test's
# time limit.
err=$(mktemp)
trap 'cat "$err" >&2; rm -f "$err"' EXIT
/usr/lib/wine/wine "$@" 2>"$err"

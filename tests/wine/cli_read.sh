#!/usr/bin/env bash
# The command line of the Windows build under wine, against the Linux
# simulator on a COM port of the prefix: torv.com (the console companion)
# reads the module, its --json parsed by python's json; a read that gets no
# reply ends with status 3, as cmd's ERRORLEVEL shows it. Run by
# scripts/test-windows.sh, with the simulator's control FIFO.
#   cli_read.sh BUILD_DIR COM SIM_FIFO
set -euo pipefail
build=$1 com=$2 fifo=$3
companion=$build/bin/torv.com
json=$(timeout 60 wine "$companion" read --port "$com" --json)
/usr/bin/python3 -c '
import json, sys
o = json.loads(sys.stdin.read())
assert (o["verdict"], o["model"], o["address"], o["baud"], o["port"]) == ("ok", "ТОРВ-2И(EX)", 247, 9600, sys.argv[1]), o
assert [l["loop"] for l in o["loops"]] == [1, 2] and o["log"][-1] == "   : ОК.", o
' "$com" <<<"$json"
echo "fault next no-reply" >"$fifo"
# (cmd's own status is the read's too.)
status=$(timeout 60 wine cmd /v:on /c "$(winepath -w "$companion") read --port $com >NUL 2>NUL & echo !ERRORLEVEL!" |
  tr -d '\r') || true
[ "$status" = 3 ] || { echo "cli under wine: a read without reply gave ERRORLEVEL '$status', not 3" >&2; exit 1; }
echo "ok   torv.com read under wine: JSON parsed, no reply is ERRORLEVEL 3"

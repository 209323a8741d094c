#!/usr/bin/env bash
# Where the real program's time goes while it polls: the tool as shipped
# (build/torv) on a private virtual X server, polling the module simulator
# at 9600 baud, profiled with perf (docs/PERFORMANCE.md).
#
#   scripts/profile-polling.sh [--polls N] [--out DIR] [BUILD_DIR]
#
# Starts Xvfb (-displayfd), the simulator on a virtual port, and the tool on
# it; checks "В ЦИКЛЕ" and clicks "ЗАПРОС ПАРАМЕТРОВ" with xdotool; then,
# over N polls (150), records
#   perf.data          perf record --call-graph dwarf of the tool's process
#   threads.txt        the samples' shares by thread
#   report.txt         by thread and symbol (self time)
#   report_children.txt  by symbol, with what it calls (children)
#   rx_timer.txt       for the two busiest threads (the window's and the
#                      port's): the share of the samples under the completion
#                      (Timer_RxTimer), the send, the port's open, close and
#                      read, the paint and the log box, and what each calls
#   counts.txt         per poll: context switches and system calls per
#                      thread (from /proc and perf stat), CPU per thread
#   timings.txt        with --timings (needs root: uprobes), the time from
#                      entry to return of the completion and of what it
#                      calls, of the request's send, open and write, of the
#                      log box's sync and of the hand-over, over N more polls
# and ends everything it started, by process id (the probes it placed are
# removed again; they have a group of their own). Needs perf, Xvfb, xdotool
# (scripts/setup.sh installs the last two) and permission to profile one's
# own processes (kernel.perf_event_paranoid <= 2).
set -euo pipefail
cd "$(dirname "$0")/.."
polls=150
out=""
dir=build
timings=0
while [ $# -gt 0 ]; do
  case "$1" in
    --polls) polls=$2; shift ;;
    --timings) timings=1 ;;
    --out) out=$2; shift ;;
    -h|--help) sed -n '2,27p' "$0"; exit 0 ;;
    *) dir=$1 ;;
  esac
  shift
done
for tool in perf Xvfb xdotool; do
  command -v $tool > /dev/null || { echo "profile: $tool is not installed"; exit 1; }
done
[ -x "$dir/torv" ] && [ -x "$dir/tools/torv_sim" ] || { echo "profile: build torv and torv_sim in $dir first"; exit 1; }
[ -n "$out" ] || out=$(mktemp -d "${TMPDIR:-/tmp}/torv-profile-XXXXXX")
mkdir -p "$out"

pids=()
group="torvprof$$"
cleanup() {
  [ $timings = 1 ] && perf probe -q -d "$group:*" 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

exec {dfd}<> <(:)
Xvfb -displayfd "$dfd" -nolisten tcp -screen 0 1280x1024x24 2>/dev/null &
pids+=($!)
read -r -t 10 display <&"$dfd" || { echo "profile: Xvfb did not start"; exit 1; }
export DISPLAY=":$display"

name="torvprof$$"
"$dir/tools/torv_sim" --name "$name" --control "$out/ctl" --log "$out/requests.log" --turnaround 2 \
  </dev/null >"$out/sim.out" 2>"$out/sim.err" &
pids+=($!)
for _ in $(seq 200); do [ -s "$out/sim.out" ] && break; sleep 0.05; done
[ -s "$out/sim.out" ] || { echo "profile: the simulator did not start"; cat "$out/sim.err"; exit 1; }

QT_QPA_PLATFORM=xcb "$dir/torv" --port "$name" >"$out/torv.out" 2>"$out/torv.err" &
tool=$!
pids+=($tool)
wid=""
for _ in $(seq 100); do
  wid=$(xdotool search --name 'MODBUS-RTU' 2>/dev/null | head -1 || true)
  [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || { echo "profile: the window did not appear"; exit 1; }
sleep 1
requests() { [ -f "$out/requests.log" ] && wc -l < "$out/requests.log" || echo 0; }
# "В ЦИКЛЕ" (the check box) and "ЗАПРОС ПАРАМЕТРОВ", in window coordinates.
xdotool mousemove --window "$wid" 48 278 click 1
xdotool mousemove --window "$wid" 155 305 click 1
xdotool mousemove 0 0
for _ in $(seq 100); do [ "$(requests)" -ge 3 ] && break; sleep 0.1; done
[ "$(requests)" -ge 3 ] || { echo "profile: the tool does not poll"; exit 1; }

threads() {
  for t in /proc/$tool/task/*; do
    printf '%s %s %s %s %s\n' "$(basename "$t")" "$(tr ' ' '_' < "$t/comm")" \
      "$(awk '/^voluntary_ctxt_switches/{print $2}' "$t/status")" \
      "$(awk '/^nonvoluntary_ctxt_switches/{print $2}' "$t/status")" \
      "$(sed 's/.*) //' "$t/stat" | awk '{print $12+$13}')"
  done
}
before=$(threads)
r0=$(requests)
seconds=$(( polls * 538 / 1000 + 1 ))
echo "profile: recording $seconds s (about $polls polls) of pid $tool on $DISPLAY into $out"
perf stat -e 'raw_syscalls:sys_enter' --per-thread -p "$tool" -o "$out/syscalls.txt" -- sleep "$seconds" &
stat=$!
perf record -F 4000 -m 1024 --call-graph dwarf,16384 -p "$tool" -o "$out/perf.data" -- sleep "$seconds" \
  2> "$out/record.err"
wait $stat || true
after=$(threads)
r1=$(requests)
n=$(( r1 - r0 ))
{
  echo "polls in the window: $n"
  echo "thread  name  per poll: voluntary and involuntary context switches, cpu ms (clock ticks)"
  join <(echo "$before" | sort) <(echo "$after" | sort) | awk -v n="$n" -v hz="$(getconf CLK_TCK)" \
    '{printf "%s %s %.1f %.1f %.3f\n", $1, $2, ($7-$3)/n, ($8-$4)/n, ($9-$5)*1000/hz/n}'
  echo "system calls per poll, per thread (perf stat):"
  awk -v n="$n" '/raw_syscalls/{printf "  %s %.1f\n", $1, $2/n}' "$out/syscalls.txt"
} | tee "$out/counts.txt"
perf report -i "$out/perf.data" --no-children --sort pid --stdio -g none 2>/dev/null | grep -v '^$' > "$out/threads.txt" || true
perf report -i "$out/perf.data" --no-children --sort pid,dso,sym --stdio -g none --percent-limit 0.3 2>/dev/null \
  | grep -v '^$' > "$out/report.txt" || true
perf report -i "$out/perf.data" --children --sort sym --stdio -g none --percent-limit 0.5 2>/dev/null \
  | head -200 > "$out/report_children.txt" || true
# What runs under the completion, the send and the paint: each function's
# share of its thread's samples, and the calls directly under it.
perf script -i "$out/perf.data" -F tid,ip,sym 2>/dev/null | python3 -c '
import sys, collections
stacks, cur, tid = collections.defaultdict(list), [], None
for line in sys.stdin:
    if not line.strip():
        if cur: stacks[tid].append(cur)
        cur = []
    elif line.startswith("\t"):
        f = line.strip().split(None, 1)
        cur.append(f[1] if len(f) > 1 else f[0])
    else:
        tid = line.split()[0]
if cur: stacks[tid].append(cur)
names = ["TForm1::Timer_RxTimer", "TForm1::Timer_ProgrammTimer", "(anonymous namespace)::PosixComPort::Open",
         "(anonymous namespace)::PosixComPort::Close", "(anonymous namespace)::PosixComPort::Read",
         "QWidgetRepaintManager::paintAndFlush", "QBackingStore::beginPaint", "TMemo::paintEvent", "TMemo::Sync",
         "TReception::Deliver"]
for tid, st in sorted(stacks.items(), key=lambda kv: -len(kv[1]))[:2]:
    print("thread %s: %d samples" % (tid, len(st)))
    for name in names:
        under = collections.Counter()
        n = 0
        for s in st:
            idx = [i for i, fr in enumerate(s) if fr.startswith(name)]
            if not idx: continue
            n += 1
            i = idx[-1]
            under[s[i - 1] if i > 0 else "(itself)"] += 1
        if n == 0: continue
        print("  %5.1f%%  %s" % (100.0 * n / len(st), name))
        for callee, k in under.most_common(5):
            print("           %5.1f%%  %s" % (100.0 * k / len(st), callee[:110]))
' > "$out/rx_timer.txt" || true
if [ $timings = 1 ]; then
  # Entry and return probes on the program's own functions (mangled names:
  # the port's methods are in an unnamed namespace).
  exe=$(readlink -f "$dir/torv")
  probes=()
  for pair in completion:_ZN6TForm113Timer_RxTimerEv close:_ZN12_GLOBAL__N_112PosixComPort5CloseEv \
              dump:_Z10ShowRxDumpP5TMemo dispatch:_Z13DispatchReplyv parameters:_Z14ShowParametersv \
              send:_Z17SendReadRegistersttP5TMemo open:_ZN12_GLOBAL__N_112PosixComPort4OpenEv \
              write:_ZN12_GLOBAL__N_112PosixComPort5WriteEPKhi sync:_ZN5TMemo4SyncEv \
              deliver:_ZN10TReception7DeliverER6TTimer; do
    name=${pair%%:*}
    sym=${pair#*:}
    # A return probe's event gets "__return" after its name.
    if perf probe -q -x "$exe" --no-demangle -a "$group:${name}_in=$sym" &&
       perf probe -q -x "$exe" --no-demangle -a "$group:${name}_out=$sym%return"; then
      probes+=(-e "$group:${name}_in" -e "$group:${name}_out__return")
    fi
  done
  if [ ${#probes[@]} -gt 0 ]; then
    echo "profile: timing the functions over $seconds s more"
    perf record -q "${probes[@]}" -p "$tool" -o "$out/probes.data" -- sleep "$seconds" 2> "$out/probes.err" || true
    perf script -i "$out/probes.data" -F tid,time,event 2>/dev/null | python3 -c '
import sys, collections, statistics
open_at = {}
spans = collections.defaultdict(list)
for line in sys.stdin:
    f = line.split()
    if len(f) < 3: continue
    tid, t, ev = f[0], float(f[1].rstrip(":")), f[2].rstrip(":").split(":")[-1]
    name, side = ev.replace("__return", "").rsplit("_", 1)
    if side == "in": open_at[(tid, name)] = t
    elif (tid, name) in open_at: spans[name].append((t - open_at.pop((tid, name))) * 1e6)
print("function  calls  median_us  p90_us  (entry to return, uprobes; each probe adds its own few us)")
for name, v in sorted(spans.items(), key=lambda kv: -statistics.median(kv[1])):
    v.sort()
    print("%-11s %5d %9.1f %7.1f" % (name, len(v), statistics.median(v), v[int(0.9 * (len(v) - 1))]))
' | tee "$out/timings.txt"
  else
    echo "profile: no probes could be placed (they need root); no timings"
  fi
fi
echo "profile: done; see $out/counts.txt, threads.txt, report.txt, report_children.txt, rx_timer.txt"

#!/usr/bin/env bash
# Performance figures of the tool against the paced module simulator
# (tools/bench, docs/PERFORMANCE.md).
#
#   scripts/bench.sh [--ci] [--docs] [--out DIR] [BUILD_DIR]
#
# Full run (about eight minutes): every figure, with the sample counts and
# windows of docs/PERFORMANCE.md, offscreen; then, where Xvfb is installed,
# the exchanges, libmodbus and polling again with the window on a private
# virtual X server (figures ending in "_xvfb"); and the plots
# perf_overhead.png and perf_poll.png in the output folder (--docs: copied
# into docs/ as well).
# --ci: the short smoke run (about 70 s with both parts). It fails only when the
# harness cannot run or prints no figures, never on the figures' values:
# a benchmark on a shared machine reports, it does not judge.
# BUILD_DIR defaults to $TORV_BENCH_BUILD, else build/ (which scripts/test.sh
# has just built); torv_bench is built there if it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
ci=0
docs=0
out=""
dir=${TORV_BENCH_BUILD:-build}
while [ $# -gt 0 ]; do
  case "$1" in
    --ci) ci=1 ;;
    --docs) docs=1 ;;
    --out) out=$2; shift ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) dir=$1 ;;
  esac
  shift
done

bench="$dir/tools/bench/torv_bench"
if [ ! -x "$bench" ]; then
  if [ -f "$dir/build.ninja" ]; then ninja -C "$dir" torv_bench; else bash scripts/build.sh "$dir"; fi
fi
if [ ! -x "$bench" ]; then
  echo "bench: torv_bench is not built in $dir (it needs the simulator and libmodbus); nothing measured"
  exit 0
fi

if [ -z "$out" ]; then
  out=$(mktemp -d "${TMPDIR:-/tmp}/torv-bench-XXXXXX")
fi
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen
args=(--data "$out")
[ $ci = 1 ] && args+=(--ci)

echo "bench: $(date -u +%FT%TZ) on $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg); samples in $out"
status=0
if [ $ci = 1 ]; then
  timeout 120 "$bench" "${args[@]}" 2> "$out/stderr.txt" | tee "$out/figures.txt" || status=$?
else
  "$bench" "${args[@]}" 2> "$out/stderr.txt" | tee "$out/figures.txt" || status=$?
fi
echo "bench: load after the offscreen part $(cut -d' ' -f1-3 /proc/loadavg)"
if [ $status -eq 3 ]; then
  echo "bench: this machine cannot run the simulator (no pseudo-terminals); nothing measured"
  exit 0
fi
xvfb=0
if [ $status -eq 0 ] && command -v Xvfb > /dev/null; then
  xstatus=0
  if [ $ci = 1 ]; then
    timeout 120 "$bench" "${args[@]}" --xvfb --only overhead,libmodbus,polling 2>> "$out/stderr.txt" \
      | tee -a "$out/figures.txt" || xstatus=$?
  else
    "$bench" "${args[@]}" --xvfb --only overhead,libmodbus,polling 2>> "$out/stderr.txt" \
      | tee -a "$out/figures.txt" || xstatus=$?
  fi
  echo "bench: load after the Xvfb part $(cut -d' ' -f1-3 /proc/loadavg)"
  if [ $xstatus -eq 0 ]; then xvfb=1; elif [ $xstatus -ne 3 ]; then status=$xstatus; fi
fi

# The smoke's check: the harness ran and every part printed its figures.
missing=()
for name in startup_painted_p50_offscreen startup_ratio_offscreen cpu_idle overhead_p50_9600 \
            overhead_painted_p50_9600 overhead_p99_57600 libmodbus_beyond_wire_p50_9600 \
            tool_beyond_wire_p50_9600 poll_error_p99_9600 poll_drift_9600 cpu_polling cpu_per_poll_9600 \
            search_ratio_line_100 search_ratio_libmodbus_100 search_ratio_line_150 mem_end_rss \
            timer_period_5ms_late_p50 cli_ratio_9600 cli_ratio_57600 overhead_flushed_p50_9600 libmodbus_cpu_per_read_9600 \
            libmodbus_cpu_per_poll_9600 cpu_per_poll_ratio_libmodbus_9600 beyond_wire_ratio_libmodbus_9600 memo_add_ratio_last_to_first \
            beyond_wire_ratio_libmodbus_57600 startup_ratio_plain_qt_offscreen \
            startup_rss_peak_ratio_plain_qt_offscreen; do
  grep -Eq "^$name [-0-9.]+ " "$out/figures.txt" || missing+=("$name")
done
if [ $xvfb = 1 ]; then
  for name in overhead_painted_p50_9600_xvfb overhead_flushed_p50_9600_xvfb cpu_per_poll_ratio_libmodbus_9600_xvfb \
              beyond_wire_ratio_libmodbus_9600_xvfb; do
    grep -Eq "^$name [-0-9.]+ " "$out/figures.txt" || missing+=("$name")
  done
fi
if [ $status -ne 0 ] || [ ${#missing[@]} -gt 0 ]; then
  echo "bench: the harness did not run through (status $status; missing: ${missing[*]:-none})"
  tail -20 "$out/stderr.txt" || true
  exit 1
fi

if command -v gnuplot > /dev/null; then
  gnuplot -e "dir='$out'; xvfb=$xvfb" tools/bench/plots.gp 2>> "$out/stderr.txt" || echo "bench: gnuplot failed (see $out/stderr.txt)"
  if [ $docs = 1 ] && [ -f "$out/perf_overhead.png" ]; then
    cp "$out/perf_overhead.png" "$out/perf_poll.png" docs/
    echo "bench: plots copied to docs/"
  fi
else
  echo "bench: no gnuplot, no plots"
fi
echo "bench: figures in $out/figures.txt"

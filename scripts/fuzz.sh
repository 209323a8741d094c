#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz and runs
# each for a bounded time from its seed corpus in tests/fuzz/corpus/: the
# reply path of the tool, and the simulator's request side and control
# language.
#
#   scripts/fuzz.sh [--ci] [SECONDS]
#
# SECONDS per target: 60 with --ci, 300 without, unless given. The targets
# run side by side when there are two cores or more. Fails when a target
# crashes, leaks, times out or trips a check; the input that did it is left
# in build-fuzz/artifacts/<target>/ (run the target on that file to replay
# it). The inputs of crashes found and fixed earlier are replayed first
# (tests/fuzz/regressions/<target>/).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

ci=0
seconds=""
for a in "$@"; do
  case "$a" in
    --ci) ci=1 ;;
    ''|*[!0-9]*) echo "usage: $0 [--ci] [SECONDS]" >&2; exit 2 ;;
    *) seconds=$a ;;
  esac
done
[ -n "$seconds" ] || seconds=$([ $ci = 1 ] && echo 60 || echo 300)

dir=${TORV_FUZZ_BUILD:-build-fuzz}
jobs=$(nproc)
targets=(torv_fuzz_reply torv_fuzz_sim_request torv_fuzz_sim_control)
declare -A corpus=([torv_fuzz_reply]=reply [torv_fuzz_sim_request]=sim_request [torv_fuzz_sim_control]=sim_control)
# The reply target's input is at most 255 reply bytes and 3 control bytes.
declare -A maxlen=([torv_fuzz_reply]=258 [torv_fuzz_sim_request]=1024 [torv_fuzz_sim_control]=2048)

start=$(date +%s)
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTORV_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
ninja -C "$dir" -j "$jobs" "${targets[@]}"
echo "== fuzz build: $(( $(date +%s) - start )) s"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0

fail=0
for t in "${targets[@]}"; do
  reg=tests/fuzz/regressions/${corpus[$t]}
  if [ -d "$reg" ] && [ -n "$(ls -A "$reg")" ]; then
    if ! "$dir/tests/fuzz/$t" "$reg"/* >"$dir/$t.regressions.log" 2>&1; then
      echo "FAIL $t: a regression input crashes again (see $dir/$t.regressions.log)"
      fail=1
    fi
  fi
done
[ $fail = 0 ] || exit 1

run_target() {
  local t=$1
  local work=$dir/corpus/$t art=$dir/artifacts/$t/
  mkdir -p "$work" "$art"
  rm -f "$art"*
  # New inputs go into the first folder; the seeds in the repo stay as they are.
  "$dir/tests/fuzz/$t" "$work" "tests/fuzz/corpus/${corpus[$t]}" \
    -max_total_time="$seconds" -max_len="${maxlen[$t]}" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$art" -print_final_stats=1 >"$dir/$t.log" 2>&1
}

pids=()
for t in "${targets[@]}"; do
  if [ "$jobs" -ge 2 ]; then
    run_target "$t" & pids+=($!)
  else
    run_target "$t" || true
  fi
done
for p in "${pids[@]}"; do wait "$p" || true; done

for t in "${targets[@]}"; do
  log=$dir/$t.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  found=$(ls "$dir/artifacts/$t/" 2>/dev/null | head -5)
  if [ -n "$found" ] || ! grep -q '^Done ' "$log"; then
    echo "FAIL $t after ${execs:-?} executions; input(s) in $dir/artifacts/$t/:"
    echo "$found" | sed 's/^/  /'
    grep -E 'ERROR|_fuzz: |runtime error' "$log" | head -5 | sed 's/^/  /'
    fail=1
  else
    echo "ok   $t: ${execs:-?} executions in ${seconds} s (${rate:-?}/s), corpus $(ls "$dir/corpus/$t" | wc -l) + $(ls "tests/fuzz/corpus/${corpus[$t]}" | wc -l) seeds"
  fi
done
echo "== fuzz total: $(( $(date +%s) - start )) s"
exit $fail

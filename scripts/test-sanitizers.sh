#!/usr/bin/env bash
# Builds the whole tree with AddressSanitizer + UndefinedBehaviorSanitizer
# (build-san-asan) and with ThreadSanitizer (build-san-tsan), Debug, and runs
# the whole ctest suite (unit, gui, integration) in each.
#
#   scripts/test-sanitizers.sh [--ci] [address] [thread]
#
# Fails on a failing test and on any sanitizer report, also one from a
# process whose exit status no test looks at (the simulator, the peers):
# every report is written under <build>/sanitizer-logs/ and any file there
# fails the run. LeakSanitizer runs at each process's exit. Suppressions:
# tests/tsan.supp and tests/lsan.supp (Qt and fontconfig internals only).
# Without --ci the ThreadSanitizer suite runs three times, for races that
# need a lucky schedule.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

ci=0
kinds=()
for a in "$@"; do
  case "$a" in
    --ci) ci=1 ;;
    address|thread) kinds+=("$a") ;;
    *) echo "usage: $0 [--ci] [address] [thread]" >&2; exit 2 ;;
  esac
done
[ ${#kinds[@]} -gt 0 ] || kinds=(address thread)
jobs=$(nproc)
prefix=${TORV_SAN_BUILD_PREFIX:-build-san}
export QT_QPA_PLATFORM=offscreen

fail=0
total_start=$(date +%s)
for kind in "${kinds[@]}"; do
  case $kind in
    address) dir=$prefix-asan ;;
    thread) dir=$prefix-tsan ;;
  esac
  start=$(date +%s)
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTORV_SANITIZE="$kind" >/dev/null
  ninja -C "$dir" -j "$jobs"
  built=$(date +%s)

  logs=$(cd "$dir" && pwd)/sanitizer-logs
  rm -rf "$logs"
  mkdir -p "$logs"
  repeat=()
  if [ "$kind" = address ]; then
    # halt_on_error: the first report ends the process with its exit code.
    export ASAN_OPTIONS=halt_on_error=1:exitcode=86:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$logs/asan
    export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=87:log_path=$logs/ubsan
    export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
    unset TSAN_OPTIONS
  else
    export TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp:print_suppressions=0:log_path=$logs/tsan
    unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
    [ $ci = 1 ] || repeat=(--repeat until-fail:3)
  fi

  rc=0
  # Instrumented code and the instrumented simulator run several times
  # slower, so the two tests that hold wall-clock figures to a few percent
  # (the simulator's byte pacing, the probe spacing of a whole 26 s search)
  # run in the plain build only; every other test runs here too.
  ctest --test-dir "$dir" -j "$jobs" --timeout 300 --output-on-failure "${repeat[@]}" \
    -E 'SimWire\.PacingMatchesTheWireTime|E2eEmptyLine\.' || rc=$?
  end=$(date +%s)
  reports=$(find "$logs" -type f | sort)
  if [ $rc != 0 ] || [ -n "$reports" ]; then
    fail=1
    echo "FAIL $kind: ctest exit $rc, $(echo -n "$reports" | grep -c . || true) report file(s)"
    for f in $reports; do
      echo "---- $f"
      head -n 60 "$f"
    done
  else
    echo "ok   $kind: build $((built - start)) s, tests $((end - built)) s, no reports"
  fi
done
echo "== sanitizers total: $(( $(date +%s) - total_start )) s"
exit $fail

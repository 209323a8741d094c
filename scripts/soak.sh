#!/usr/bin/env bash
# Soak: single parameter reads back to back at 57600 baud against the module
# simulator, one reply in ten faulted at random; every verdict is judged
# against the simulator's own log, and resident memory must not grow after
# the warm-up. Then a leak check on a shorter run.
#
#   scripts/soak.sh [--ci] [N]
#     default   N = 10000 exchanges (about 6 minutes), leak check 300
#     --ci      N = 500 (about 20 s), leak check 40 (under a minute in all)
#
# Leak check: with TORV_ASAN_BUILD_DIR (a build configured with
# -DTORV_SANITIZE=address) LeakSanitizer runs the soak there; otherwise
# valgrind (when installed) runs it on the plain build. No leak check when
# neither is at hand (said so, not failed).
#
# Environment: TORV_BUILD_DIR (default build), TORV_SOAK_SEED (default 42).
# Figures are printed as "name value unit" lines.
set -euo pipefail
cd "$(dirname "$0")/.."

ci=0
n=""
for a in "$@"; do
  case "$a" in
    --ci) ci=1 ;;
    ''|*[!0-9]*) echo "usage: scripts/soak.sh [--ci] [N]" >&2; exit 2 ;;
    *) n=$a ;;
  esac
done
if [ "$ci" = 1 ]; then leakN=40; else leakN=300; fi
if [ -z "$n" ]; then
  if [ "$ci" = 1 ]; then n=500; else n=10000; fi
fi

build=${TORV_BUILD_DIR:-build}
bin=$build/tests/torv_integration_tests
if [ ! -x "$bin" ]; then
  echo "soak: $bin not found; build first (scripts/build.sh $build)" >&2
  exit 1
fi
export QT_QPA_PLATFORM=offscreen
export TORV_SOAK_SEED=${TORV_SOAK_SEED:-42}

out=$(mktemp)
trap 'rm -f "$out"' EXIT

run_soak() {  # N BINARY [WRAPPER...]
  local count=$1 binary=$2
  shift 2
  TORV_SOAK_EXCHANGES=$count "$@" "$binary" --gtest_filter='Soak.*' >"$out" 2>&1
}

start=$(date +%s)
status=0
run_soak "$n" "$bin" || status=$?
grep -E '^soak_[a-z_-]+ [-0-9.]+ [a-zA-Z]+$' "$out" || true
echo "soak_wall_time $(( $(date +%s) - start )) s"
if [ "$status" != 0 ]; then
  grep -E 'Failure|FAILED|exchange [0-9]+' "$out" | head -40 >&2 || true
  echo "soak: FAILED" >&2
  exit 1
fi

# Leak check on a shorter run.
if [ -n "${TORV_ASAN_BUILD_DIR:-}" ] && [ -x "$TORV_ASAN_BUILD_DIR/tests/torv_integration_tests" ]; then
  if ASAN_OPTIONS=detect_leaks=1 TORV_SOAK_NO_RSS_CHECK=1 run_soak "$leakN" "$TORV_ASAN_BUILD_DIR/tests/torv_integration_tests"; then
    echo "soak_leak_check_exchanges $leakN count"
    echo "soak_leaks 0 count"
  else
    grep -E 'leak|SUMMARY|Failure' "$out" | head -40 >&2 || true
    echo "soak: leak check (LeakSanitizer) FAILED" >&2
    exit 1
  fi
elif command -v valgrind >/dev/null 2>&1; then
  # valgrind slows the tool some twenty times; the verdicts are still
  # judged, the leak summary decides.
  if TORV_SOAK_NO_RSS_CHECK=1 run_soak "$leakN" "$bin" valgrind --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=9 \
      --num-callers=30; then
    lost=$(grep -Eo 'definitely lost: [0-9,]+ bytes' "$out" | head -1 | grep -Eo '[0-9,]+' | tr -d ,)
    echo "soak_leak_check_exchanges $leakN count"
    echo "soak_definitely_lost ${lost:-0} bytes"
  else
    grep -E 'definitely lost|ERROR SUMMARY|Failure|exchange [0-9]+' "$out" | head -40 >&2 || true
    echo "soak: leak check (valgrind) FAILED" >&2
    exit 1
  fi
else
  echo "soak: no leak check (neither TORV_ASAN_BUILD_DIR nor valgrind)"
fi
echo "soak: OK"

#!/usr/bin/env bash
# Sets up, builds and runs every test: the suite, the tool built and
# packaged on a fresh Debian 12 root and that package installed in another,
# then (where present) the sanitizer builds of the suite, the bounded
# fuzzers, the short soak, the benchmark smoke run and the Windows job; at
# the end the checks of the run itself (below). Each stage's time is listed
# at the end.
#
# Setup, the main build and the fresh roots run as whoever starts this.
# Every test program runs unprivileged, as the tool's users are: started by
# root (as in CI), as the system user torvtest (scripts/test-user.sh; the
# stages that build their own instrumented trees build them as that user
# too); started by a plain user, as that user. The few checks that only root
# can make (a privileged second opener of a locked port) then run once more,
# as root. The fresh roots need root themselves (debootstrap, chroot).
#
# Checks of the run itself, when started by root:
#  - installs: every program the run executed and every system header its
#    builds read comes from a package that a fresh Debian 12 machine has
#    after the setup scripts (scripts/check-installs.py). The run takes
#    place in a mount namespace of its own, whose program starts the kernel
#    reports (scripts/record-execs.py): other users of the machine stay out
#    of the record;
#  - the folders above the tree have the modes, owners and ACLs they had
#    before (no test may open them), and the test user's access to a tree in
#    a private folder opens none (tests/ci/test-user-isolation.sh);
#  - the record and the installs check themselves: a program run outside
#    the run's namespace stays out, a missing package is named
#    (tests/ci/installs-check-test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ] && [ "${TORV_RUN_NS:-}" != 1 ] && unshare --mount --propagation private true 2>/dev/null; then
  export TORV_RUN_NS=1
  exec unshare --mount --propagation private -- bash scripts/test.sh "$@"
fi

run_start=$(date +%s)
stages=()
stage_summary() {
  echo "== stages ($(( $(date +%s) - run_start )) s in all)"
  printf '%s\n' "${stages[@]}"
  local d
  for d in "${TORV_CCACHE_ROOT:-/nonexistent}"/*/; do
    [ -d "$d" ] || continue
    CCACHE_DIR=$d ccache --print-stats 2>/dev/null | awk -v who="$(basename "$d")" '
      $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hit += $2 }
      $1 == "cache_miss" { miss = $2 }
      END { if (hit + miss) printf "   compiler cache (%s): %d of %d compiles found\n", who, hit, hit + miss }'
  done
}
# stage NAME CMD...: runs CMD as one timed stage; its failure ends the run.
stage() {
  local name=$1 t rc=0
  shift
  t=$(date +%s)
  echo "== $name"
  "$@" || rc=$?
  stages+=("$(printf '%6d s  %s' $(( $(date +%s) - t )) "$name")$([ $rc = 0 ] || echo "  FAILED (status $rc)")")
  [ $rc = 0 ] || exit $rc
}
trap stage_summary EXIT

stage "setup" bash scripts/setup.sh
python=/usr/bin/python3
parents_before=$($python tests/ci/parent_modes.py "$PWD")
export QT_QPA_PLATFORM=offscreen
# The builds' compiler cache (CMakeLists.txt takes it where TORV_CCACHE is
# set), kept outside the tree as the other caches are: one folder per user
# that compiles (root and the test user), paths taken relative to the tree
# so that another clone finds the same entries.
if command -v ccache >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    export TORV_CCACHE_ROOT=${TORV_CACHE_DIR:-/var/cache/torv}/ccache
  else
    export TORV_CCACHE_ROOT=${XDG_CACHE_HOME:-$HOME/.cache}/torv/ccache
  fi
  export TORV_CCACHE=1 CCACHE_DIR=$TORV_CCACHE_ROOT/$(id -un) CCACHE_BASEDIR=$(pwd -P) CCACHE_NOHASHDIR=true
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-4G}
  mkdir -p "$CCACHE_DIR"
  ccache --zero-stats >/dev/null
fi
source scripts/test-user.sh
# The test user's compiler cache counts this run's compiles only.
[ -z "${TORV_CCACHE:-}" ] || as_test_user ccache --zero-stats >/dev/null 2>&1 || true

# The record of programs run, from here on (the fresh root checks setup).
checks=build/run-checks
rm -rf "$checks"
mkdir -p "$checks"
recorder=""
stop_recorder() {
  [ -n "$recorder" ] || return 0
  kill "$recorder" 2>/dev/null || true
  wait "$recorder" 2>/dev/null || true
  recorder=""
}
trap 'stop_recorder; test_user_cleanup; stage_summary' EXIT
if [ "${TORV_RUN_NS:-}" = 1 ]; then
  $python scripts/record-execs.py "$checks/execs.txt" "$checks/recorder.ready" \
    ${TORV_TEST_NS_PID:+--also-pid "$TORV_TEST_NS_PID"} 2>"$checks/recorder.log" &
  recorder=$!
  for _ in $(seq 100); do [ -s "$checks/recorder.ready" ] || ! kill -0 "$recorder" 2>/dev/null && break; sleep 0.1; done
  if [ ! -s "$checks/recorder.ready" ]; then
    cat "$checks/recorder.log" >&2
    echo "test.sh: the record of programs run did not start" >&2
    exit 1
  fi
  echo "test.sh: recording the programs this run starts ($(cat "$checks/recorder.ready"))"
fi

stage "build" bash scripts/build.sh build
# What the tests and the later stages write: ctest's records, the
# instrumented build trees, the fuzzers' corpora and findings.
san=${TORV_SAN_BUILD_PREFIX:-build-san}
test_user_prepare build/Testing "$san-asan" "$san-tsan" "${TORV_FUZZ_BUILD:-build-fuzz}"
stage "ctest" as_test_user ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 300
if [ "$(id -u)" -eq 0 ] && ! test_user_is_root; then
  stage "the root-only checks, as root" ctest --test-dir build --output-on-failure --timeout 300 -R 'AsRoot'
fi

# The package as a new machine makes it (its own setup, build and
# package), then installed on another.
stage "test-fresh-build.sh" bash scripts/test-fresh-build.sh --deb-out dist --packages-out "$checks/fresh-packages.txt"
stage "test-package.sh" bash scripts/test-package.sh

for extra in test-sanitizers.sh fuzz.sh soak.sh bench.sh; do
  if [ -f "scripts/$extra" ]; then
    stage "$extra --ci" as_test_user bash "scripts/$extra" --ci
  fi
done

# The Windows program: cross-built (with Qt for mingw, built once per
# machine and cached outside the tree), its tests under wine, the installer
# checked (scripts/test-windows.sh). TORV_SKIP_WINDOWS=1 leaves it out.
if [ "${TORV_SKIP_WINDOWS:-0}" != 1 ]; then
  stage "test-windows.sh" bash scripts/test-windows.sh --ci
fi

if [ "$(id -u)" -eq 0 ]; then
  stage "test-user-isolation.sh" bash tests/ci/test-user-isolation.sh
  stage "installs-check-test.sh" bash tests/ci/installs-check-test.sh
fi
check_parents() {
  local after
  after=$($python tests/ci/parent_modes.py "$PWD")
  if [ "$after" != "$parents_before" ]; then
    echo "FAIL: the folders above the tree changed during the run:"
    diff <(echo "$parents_before") <(echo "$after") || true
    return 1
  fi
  echo "ok   the folders above the tree: modes, owners and ACLs as before the run"
  echo "$after" | sed 's/^/       /'
}
stage "folders above the tree" check_parents
if [ -n "$recorder" ]; then
  stop_recorder
  cache=${TORV_CACHE_DIR:-/var/cache/torv}
  deps=()
  for d in build "$san-asan" "$san-tsan" "${TORV_FUZZ_BUILD:-build-fuzz}" "${TORV_WINDOWS_BUILD:-build-windows}"; do
    [ -f "$d/build.ninja" ] && deps+=(--deps "$d")
  done
  bash scripts/setup.sh --list-optional >"$checks/optional.txt"
  stage "installs" $python scripts/check-installs.py --fresh "$checks/fresh-packages.txt" \
    --optional "$checks/optional.txt" \
    --record "$checks/execs.txt" --tree "$PWD" --ignore "$cache" ${TORV_QT_CACHE:+--ignore "$TORV_QT_CACHE"} \
    "${deps[@]}"
fi

#!/usr/bin/env bash
# Sets up, builds and runs every test: the suite, the Debian package
# installed in a fresh Debian 12 root, then (where present) the sanitizer
# builds of the suite, the bounded fuzzers, the short soak and the benchmark
# smoke run.
#
# Setup, the main build and the package test run as whoever starts this.
# Every test program runs unprivileged, as the tool's users are: started by
# root (as in CI), as the system user torvtest (scripts/test-user.sh; the
# stages that build their own instrumented trees build them as that user
# too); started by a plain user, as that user. The few checks that only root
# can make (a privileged second opener of a locked port) then run once more,
# as root. The package test needs root itself (debootstrap, chroot) and runs
# the window as an ordinary user inside its root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
export QT_QPA_PLATFORM=offscreen
source scripts/test-user.sh

# What the tests and the later stages write: ctest's records, the
# instrumented build trees, the fuzzers' corpora and findings.
san=${TORV_SAN_BUILD_PREFIX:-build-san}
test_user_prepare build/Testing "$san-asan" "$san-tsan" "${TORV_FUZZ_BUILD:-build-fuzz}"
as_test_user ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 300
if [ "$(id -u)" -eq 0 ] && ! test_user_is_root; then
  echo "== the root-only checks, as root"
  ctest --test-dir build --output-on-failure --timeout 300 -R 'AsRoot'
fi

echo "== package.sh build, test-package.sh"
bash scripts/package.sh build >/dev/null
bash scripts/test-package.sh

for extra in test-sanitizers.sh fuzz.sh soak.sh bench.sh; do
  if [ -f "scripts/$extra" ]; then
    echo "== $extra --ci"
    as_test_user bash "scripts/$extra" --ci
  fi
done

# The Windows program: cross-built (with Qt for mingw, built once per
# machine and cached outside the tree), its tests under wine, the installer
# checked (scripts/test-windows.sh). TORV_SKIP_WINDOWS=1 leaves it out.
if [ "${TORV_SKIP_WINDOWS:-0}" != 1 ]; then
  echo "== test-windows.sh"
  bash scripts/test-windows.sh --ci
fi

#!/usr/bin/env bash
# Sets up, builds and runs every test: the suite, the Debian package
# installed in a fresh Debian 12 root, then (where present) the sanitizer
# builds of the suite, the bounded fuzzers, the short soak and the benchmark
# smoke run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 300

echo "== package.sh build, test-package.sh"
bash scripts/package.sh build >/dev/null
bash scripts/test-package.sh

for extra in test-sanitizers.sh fuzz.sh soak.sh bench.sh; do
  if [ -f "scripts/$extra" ]; then
    echo "== $extra --ci"
    bash "scripts/$extra" --ci
  fi
done

# The Windows program: cross-built (with Qt for mingw, built once per
# machine and cached outside the tree), its tests under wine, the installer
# checked (scripts/test-windows.sh). TORV_SKIP_WINDOWS=1 leaves it out.
if [ "${TORV_SKIP_WINDOWS:-0}" != 1 ]; then
  echo "== test-windows.sh"
  bash scripts/test-windows.sh --ci
fi

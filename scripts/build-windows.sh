#!/usr/bin/env bash
# Builds the Windows program and its unit and GUI tests into build-windows/
# (or the folder given as $1, with extra cmake arguments after it), with the
# Qt for mingw that scripts/setup-windows.sh makes (or finds in its cache).
# The programs and the DLLs they need land in <folder>/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-windows}
shift || true
qt=$(bash scripts/setup-windows.sh)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_PREFIX_PATH="$qt" \
  -DCMAKE_CROSSCOMPILING_EMULATOR=wine \
  "$@" >/dev/null
ninja -C "$dir" ${TORV_JOBS:+-j "$TORV_JOBS"}

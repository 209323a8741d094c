#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $1, with extra
# cmake arguments after it).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
ninja -C "$dir" ${TORV_JOBS:+-j "$TORV_JOBS"}

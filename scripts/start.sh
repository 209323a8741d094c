#!/usr/bin/env bash
# Sets up, builds and starts the tool. Unless --no-sim is given, the bundled
# module simulator is started first on a virtual serial port, listed as
# "torvsim" in Connection > Port and chosen there; further arguments go to
# the simulator. Without a display the window runs under Xvfb.
#
# Only what is run is built (the tool and the simulator, in build/), and
# only what building and starting need is installed; a second start finds
# both done and takes a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --run
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# ninja reruns cmake itself when a CMakeLists.txt has changed.
ninja -C build ${TORV_JOBS:+-j "$TORV_JOBS"} torv torv_sim

sim=""
tmp=$(mktemp -d)
source scripts/xvfb.sh
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null || true
  xvfb_stop
  rm -rf "$tmp"
}
trap cleanup EXIT

tool_args=()
if [ "${1:-}" = "--no-sim" ]; then
  shift
else
  tool_args=(--port torvsim)
  # The control socket keeps the simulator running without a terminal on
  # its standard input; its request log is in $tmp/requests.log.
  ./build/tools/torv_sim --name torvsim --control "$tmp/ctl" --log "$tmp/requests.log" "$@" \
    </dev/null >"$tmp/out" 2>"$tmp/err" &
  sim=$!
  for _ in $(seq 200); do [ -s "$tmp/out" ] && break; sleep 0.05; done
  if [ ! -s "$tmp/out" ]; then
    echo "The simulator did not start:" >&2
    cat "$tmp/err" >&2
    exit 1
  fi
  echo "Simulated module on $(head -n1 "$tmp/out"), chosen as \"torvsim\" in Connection > Port."
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # A private X server (scripts/xvfb.sh), ended with the window.
  xvfb_start "$tmp/x" -screen 0 1024x768x24
  echo "No display: running the window under Xvfb ($DISPLAY)."
  ./build/torv "${tool_args[@]}"
else
  ./build/torv "${tool_args[@]}"
fi

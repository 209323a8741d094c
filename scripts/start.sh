#!/usr/bin/env bash
# Sets up, builds and starts the tool. Unless --no-sim is given, the bundled
# module simulator is started first on a virtual serial port ("torvsim" in
# Connection > Port). Without a display the window runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build

sim_pid=""
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true; }
trap cleanup EXIT

if [ "${1:-}" != "--no-sim" ]; then
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  ./build/tools/torv_sim --name torvsim "${@}" >"$fifo" 2>&1 &
  sim_pid=$!
  exec 3<"$fifo"
  rm -f "$fifo"
  read -r -t 10 sim_port <&3 || { echo "the simulator did not start"; exit 1; }
  cat <&3 >/dev/null &
  echo "Simulated module on $sim_port, listed as \"torvsim\" in Connection > Port."
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running the window under Xvfb."
  xvfb-run -a -s "-screen 0 1024x768x24" ./build/torv
else
  ./build/torv
fi

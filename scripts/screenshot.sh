#!/usr/bin/env bash
# Starts the simulator with a two-loop module in alarm on ШС2, reads it once
# in the real window under Xvfb, and writes docs/window.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build

name="torvshot$$"
tmp=$(mktemp -d)
out="$tmp/out"
# With a control socket the simulator outlives its (empty) standard input.
./build/tools/torv_sim --name "$name" --control "$tmp/ctl" --model 2 --loop2 alarm:125 --latch on --logic 1 \
  </dev/null >"$out" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true; rm -rf "$tmp"' EXIT
for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.05; done
[ -s "$out" ] || { echo "the simulator did not start"; exit 1; }

mkdir -p docs
xvfb-run -a -s "-screen 0 1024x768x24" ./build/torv_screenshot docs/window.png "$name"
echo "wrote docs/window.png"

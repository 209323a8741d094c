#!/usr/bin/env bash
# Starts the simulator with a two-loop module in alarm on ШС2, and takes the
# real window under Xvfb: read once (docs/window.png), with the module rate
# list open (docs/rate_list.png), and polling, the "В ЦИКЛЕ" box disabled
# (docs/polling.png).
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
shot() { xvfb-run -a -s "-screen 0 1024x768x24" ./build/torv_screenshot "$@"; }
shot docs/window.png "$name"
shot --rate-list docs/rate_list.png
shot --polling docs/polling.png "$name"
echo "wrote docs/window.png, docs/rate_list.png, docs/polling.png"

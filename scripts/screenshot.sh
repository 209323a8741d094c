#!/usr/bin/env bash
# Starts the simulator with a two-loop module in alarm on ШС2, and takes the
# real window under Xvfb: read once (docs/window.png, and at scale factor 2
# on a 2560 x 1600 screen as docs/window@2x.png), with the module rate list
# open (docs/rate_list.png), and polling, the "В ЦИКЛЕ" box disabled
# (docs/polling.png).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --run
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build torv_screenshot torv_sim

name="demo$(( $$ % 1000 ))"  # short enough for panel 0
tmp=$(mktemp -d)
out="$tmp/out"
source scripts/xvfb.sh
sim=""
trap '[ -z "$sim" ] || kill $sim 2>/dev/null || true; xvfb_stop; rm -rf "$tmp"' EXIT
# With a control socket the simulator outlives its (empty) standard input.
./build/tools/torv_sim --name "$name" --control "$tmp/ctl" --model 2 --loop2 alarm:125 --latch on --logic 1 \
  </dev/null >"$out" 2>&1 &
sim=$!
for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.05; done
[ -s "$out" ] || { echo "the simulator did not start"; exit 1; }

mkdir -p docs
# A private X server per screen size (scripts/xvfb.sh).
xvfb_start "$tmp/x1" -screen 0 1024x768x24
./build/torv_screenshot docs/window.png "$name"
./build/torv_screenshot --rate-list docs/rate_list.png
./build/torv_screenshot --polling docs/polling.png "$name"
xvfb_stop
xvfb_start "$tmp/x2" -screen 0 2560x1600x24
QT_SCALE_FACTOR=2 ./build/torv_screenshot docs/window@2x.png "$name"
echo "wrote docs/window.png, docs/window@2x.png, docs/rate_list.png, docs/polling.png"

#!/usr/bin/env bash
# The window where the screen is small for it, and panel 1 at the widest
# rate, on Linux and (under wine) on Windows, for docs/:
#   docs/window-1366x768@1.5.png          the whole 1366 x 768 screen at scale
#   docs/window-1366x768@1.5-windows.png  1.5, the window placed as the
#                                         program places it (it scrolls
#                                         between its bars), read once
#   docs/panel-57600.png                  the status bar with "BaudRate =
#   docs/panel-57600-windows.png          57600", three times enlarged
# A simulator (two-loop module, alarm on ШС2) answers the reads. Each shot
# runs on a private Xvfb (tests/hidpi/run_xvfb.sh); without a window
# manager there is no frame. The Windows half needs the Windows build
# (scripts/build-windows.sh); TORV_SKIP_WINDOWS=1 leaves it out.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --run
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build ${TORV_JOBS:+-j "$TORV_JOBS"} torv_screenshot torv_sim
windows=1
[ "${TORV_SKIP_WINDOWS:-0}" = 1 ] && windows=0
build_win=$(realpath -m "${TORV_WINDOWS_BUILD:-build-windows}")
[ "$windows" = 0 ] || TORV_JOBS=${TORV_JOBS:-} bash scripts/build-windows.sh "$build_win"

tmp=$(mktemp -d)
sim=""
cleanup() {
  exec 8>&- 2>/dev/null || true
  [ -n "$sim" ] && kill "$sim" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
name="shot$(( $$ % 1000 ))"
mkfifo "$tmp/sim.in"
./build/tools/torv_sim --name "$name" --no-realtime --model 2 --loop2 alarm:125 --latch on --logic 1 \
  <"$tmp/sim.in" >"$tmp/sim.out" 2>"$tmp/sim.err" &
sim=$!
exec 8>"$tmp/sim.in"
for _ in $(seq 100); do [ -s "$tmp/sim.out" ] && break; sleep 0.05; done
[ -s "$tmp/sim.out" ] || { echo "the simulator did not start" >&2; cat "$tmp/sim.err" >&2; exit 1; }
mkdir -p docs

sh tests/hidpi/run_xvfb.sh 1366x768 1.5 ./build/torv_screenshot --placed docs/window-1366x768@1.5.png "$name" >/dev/null
sh tests/hidpi/run_xvfb.sh 1024x768 1 ./build/torv_screenshot --pc-rate 7 docs/panel-57600.png
echo "docs/window-1366x768@1.5.png docs/panel-57600.png"
[ "$windows" = 1 ] || exit 0

# The Windows program: the simulator's pseudo-terminal is COM1 of a private
# prefix; wine's x11 driver draws on the Xvfb; wine hands QT_* variables on
# only as WINEQT_*.
WINE_RUN=
source scripts/wine-env.sh
wine_env "$build_win/wine-shot"
mkdir -p "$WINEPREFIX"
export TORV_WINE_X11=1
shot_windows() {  # SCREEN SCALE ARGS...
  local screen=$1 scale=$2
  shift 2
  sh tests/hidpi/run_xvfb.sh "$screen" "$scale" bash -c '
    export WINEQT_SCALE_FACTOR=$QT_SCALE_FACTOR
    . scripts/wine-env.sh
    wine_prefix_init && wine_server_start
    ln -sfn "$(head -1 "$0")" "$WINEPREFIX/dosdevices/com1"
    wine "$@" </dev/null >/dev/null 2>&1; rc=$?
    wine_server_stop
    exit $rc' "$tmp/sim.out" "$build_win/bin/torv_screenshot.exe" "$@"
}
shot_windows 1366x768 1.5 --placed docs/window-1366x768@1.5-windows.png COM1
shot_windows 1024x768 1 --pc-rate 7 docs/panel-57600-windows.png
echo "docs/window-1366x768@1.5-windows.png docs/panel-57600-windows.png"

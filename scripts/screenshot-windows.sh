#!/usr/bin/env bash
# The Windows program's window under wine, for the README: the simulator (a
# two-loop module in alarm on ШС2) on its pseudo-terminal as COM1, the
# program from build-windows/bin on Xvfb with wine's x11 driver, its read
# button pressed once; the window (its client area: without a window
# manager there is no frame) is saved as docs/window-windows.png.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${TORV_WINDOWS_BUILD:-build-windows}")
bash scripts/build-windows.sh "$build"
[ -x build/tools/torv_sim ] || bash scripts/build.sh build
WINE_RUN=
source scripts/wine-env.sh
source scripts/xvfb.sh
wine_env "$build/wine-shot"
mkdir -p "$WINEPREFIX"
tmp=$(mktemp -d)
trap 'exec 8>&- || true; wine_server_stop; xvfb_stop; rm -rf "$tmp"' EXIT
# A private X server (scripts/xvfb.sh: the display the server finds free).
xvfb_start "$tmp/x" -screen 0 800x700x24
TORV_WINE_X11=1 wine_prefix_init
wine_server_start

mkfifo "$tmp/sim.in"
./build/tools/torv_sim --no-register --no-realtime --model 2 --loop2 alarm:125 --latch on --logic 1 \
  --log "$tmp/sim.log" <"$tmp/sim.in" >"$tmp/sim.out" 2>&1 &
exec 8>"$tmp/sim.in"
for _ in $(seq 100); do [ -s "$tmp/sim.out" ] && break; sleep 0.1; done
ln -sfn "$(head -1 "$tmp/sim.out")" "$WINEPREFIX/dosdevices/com1"

wine "$(winepath -w "$build/bin/torv.exe")" </dev/null >/dev/null 2>&1 &
wid=""
for _ in $(seq 60); do
  wid=$(xdotool search --name 'MODBUS-RTU' 2>/dev/null | head -1 || true)
  [ -n "$wid" ] && break
  sleep 0.5
done
[ -n "$wid" ] || { echo "screenshot: no window" >&2; exit 1; }
sleep 1
for _ in $(seq 20); do
  # ЗАПРОС ПАРАМЕТРОВ, 234 x 30 at (38, 290) in the window's client area.
  xdotool mousemove --window "$wid" 155 305 click 1 2>/dev/null || true
  sleep 0.7
  grep -q 'result=reply' "$tmp/sim.log" 2>/dev/null && break
done
grep -q 'result=reply' "$tmp/sim.log" || { echo "screenshot: the program read nothing" >&2; exit 1; }
xdotool mousemove 0 0 2>/dev/null || true
sleep 1
import -window "$wid" docs/window-windows.png
echo "docs/window-windows.png"

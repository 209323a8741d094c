#!/bin/sh
# run_xvfb.sh WIDTHxHEIGHT SCALE COMMAND [ARG...]
# Runs COMMAND on a private Xvfb screen of that size (device pixels) with
# the X11 platform at Qt scale factor SCALE. Xvfb picks a free display
# itself (-displayfd), so parallel runs do not race for one.
set -eu
size=$1
scale=$2
shift 2
tmp=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
i=0
while [ ! -s "$tmp/display" ]; do
  i=$((i + 1))
  if [ $i -gt 300 ] || ! kill -0 $xvfb 2>/dev/null; then
    echo "Xvfb did not start:" >&2
    cat "$tmp/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
DISPLAY=:$(head -n 1 "$tmp/display")
export DISPLAY
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale TORV_SCREEN=$size "$@"

#!/usr/bin/env bash
# run_xvfb.sh WIDTHxHEIGHT SCALE COMMAND [ARG...]
# Runs COMMAND on a private X server (scripts/xvfb.sh: the display the
# server finds free, a cookie of its own) with a screen of that size (device
# pixels), on the X11 platform at Qt scale factor SCALE; parallel runs never
# race for a display. The server is ended by its PID however this ends.
set -euo pipefail
size=$1
scale=$2
shift 2
source "$(dirname "$0")/../../scripts/xvfb.sh"
tmp=$(mktemp -d)
trap 'xvfb_stop; rm -rf "$tmp"' EXIT
xvfb_start "$tmp" -screen 0 "${size}x24"
QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale TORV_SCREEN=$size "$@"

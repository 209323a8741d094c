#!/usr/bin/env bash
# Renders the PNG sizes of the icon (data/torv.svg) into data/icons/. The
# PNGs are committed, so building and packaging need no SVG renderer; run
# this after changing the SVG. Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v rsvg-convert >/dev/null || { echo "render-icons: needs rsvg-convert (apt-get install librsvg2-bin)" >&2; exit 1; }
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "data/icons/${size}x${size}"
  rsvg-convert -w "$size" -h "$size" data/torv.svg -o "data/icons/${size}x${size}/torv.png"
done
echo "render-icons: data/icons/*/torv.png from data/torv.svg"

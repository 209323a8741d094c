#!/usr/bin/env bash
# Renders the PNG sizes of the icon (data/torv.svg) into data/icons/. The
# PNGs are committed, so building and packaging need no SVG renderer; run
# this after changing the SVG. Installs rsvg-convert (librsvg2-bin) when
# missing (scripts/setup.sh --icons).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --icons
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "data/icons/${size}x${size}"
  rsvg-convert -w "$size" -h "$size" data/torv.svg -o "data/icons/${size}x${size}/torv.png"
done
echo "render-icons: data/icons/*/torv.png from data/torv.svg"

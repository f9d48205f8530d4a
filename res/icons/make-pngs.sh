#!/bin/sh
# Renders tavrelle.svg into the PNG sizes of the hicolor icon theme
# committed beside it: tavrelle-<size>.png. Run after changing the SVG.
set -e
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" tavrelle.svg -o "tavrelle-$size.png"
done

#!/usr/bin/env bash
# Regenerates the installer's artwork from its sources in this folder:
#   banner.svg   -> banner.jpg   (497 x 57, the main window's banner)
#   mainicon.svg -> mainicon.ico (32 x 32, 16 colours, the program's icon)
# Needs rsvg-convert (Debian: librsvg2-bin), ImageMagick and python3. The generated files are kept
# in the repository, so building the installer needs none of these.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rsvg-convert -w 497 -h 57 banner.svg -o "$work/banner.png"
# Plain baseline JPEG without metadata, so the same source gives the same bytes.
convert "$work/banner.png" -background white -flatten -strip -sampling-factor 1x1 -quality 92 \
  -define jpeg:dct-method=islow "JPEG:banner.jpg"

rsvg-convert -w 32 -h 32 mainicon.svg -o "$work/mainicon.png"
convert "$work/mainicon.png" -depth 8 "rgba:$work/mainicon.rgba"
python3 make_ico.py "$work/mainicon.rgba" mainicon.ico
echo "wrote banner.jpg and mainicon.ico"

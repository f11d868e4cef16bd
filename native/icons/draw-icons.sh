#!/usr/bin/env bash
# Draws the application icon (a face split down the middle: the left half blue and spiky with a
# scowl, the right half orange and smiling, on a transparent background) and writes every size the
# program and its install need. Run by hand after changing the drawing; the PNGs are committed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The spiky left half: a ring of points alternating between two radii around the centre.
spikes=$(python3 - <<'PY'
import math
cx, cy = 256, 256
points = []
steps = 18
for i in range(steps + 1):
    angle = math.pi / 2 + math.pi * i / steps
    radius = 236 if i % 2 == 0 else 190
    points.append(f"{cx + radius * math.cos(angle):.1f},{cy + radius * math.sin(angle):.1f}")
print(" ".join(points))
PY
)

convert -size 512x512 xc:none \
  -fill '#2c7be5' -stroke '#173f75' -strokewidth 10 -draw "polygon 256,20 $spikes 256,492" \
  -fill '#ff8a1f' -stroke '#8a4107' -strokewidth 10 -draw "path 'M 256,36 A 220,220 0 0 1 256,476 Z'" \
  -stroke none -fill white -draw "circle 176,236 176,206" -fill '#0b1b33' -draw "circle 180,242 180,228" \
  -fill '#0b1b33' -draw "polygon 108,176 210,206 204,222 102,196" \
  -fill none -stroke '#0b1b33' -strokewidth 16 -draw "path 'M 140,380 Q 200,330 256,360'" \
  -stroke none -fill white -draw "circle 336,236 336,206" -fill '#3a1a00' -draw "circle 332,242 332,228" \
  -fill none -stroke '#3a1a00' -strokewidth 16 -draw "path 'M 256,350 Q 330,420 392,340'" \
  -stroke none \
  PNG32:"$work/icon-512.png"

# The stripped form has no time stamps or text chunks, so a redraw gives the same bytes.
write() { convert "$work/icon-512.png" -resize "$1x$1" -strip -define png:exclude-chunks=date,time PNG32:"$2"; }
write 105 tray-icon.png
write 32 32x32.png
write 128 128x128.png
write 256 128x128@2x.png
write 512 icon.png

#!/usr/bin/env bash
# Draws the viewer's window icon (assets/icon.png, 256 x 256 RGBA) with ImageMagick: a dark
# rounded square with an ember "V" and a small scan line.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
convert -size 256x256 xc:none \
  -fill 'rgb(28,28,28)' -stroke 'rgb(60,60,60)' -strokewidth 6 -draw 'roundrectangle 8,8 247,247 40,40' \
  -fill 'rgb(229,66,28)' -stroke none -draw 'polygon 48,56 92,56 128,168 164,56 208,56 148,212 108,212' \
  -fill 'rgb(240,90,45)' -draw 'rectangle 40,226 216,232' \
  -define png:color-type=6 "PNG32:$root/assets/icon.png"

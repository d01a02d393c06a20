#!/usr/bin/env bash
# Draws the application icon (16, 32 and 48 pixels) and the Windows .ico from
# it. The PNGs are committed; run this again only to change the drawing.
# Needs ImageMagick and the DejaVu fonts.
set -euo pipefail
cd "$(dirname "$0")"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

for s in 16 32 48; do
  r=$((s / 6)); e=$((s - 1))
  # A narrow "A" beside a wide one: half-width and full-width.
  narrow=$((s * 9 / 16)); wide=$((s * 11 / 16))
  /usr/bin/convert -size ${s}x${s} xc:none \
    -fill '#1f5fa8' -draw "roundrectangle 0,0 $e,$e $r,$r" \
    \( -background none -fill '#ffd84a' -font "$font" -pointsize $((narrow * 2)) label:A \
       -trim -resize "x${narrow}!" -resize "$((narrow * 45 / 100))x${narrow}!" \) \
    -gravity southwest -geometry +$((s / 12))+$((s * 3 / 16)) -composite \
    \( -background none -fill white -font "$font" -pointsize $((wide * 2)) label:A \
       -trim -resize "$((wide * 85 / 100))x${wide}!" \) \
    -gravity southeast -geometry +$((s / 16))+$((s * 3 / 16)) -composite \
    -define png:color-type=6 "tavrel-$s.png"
done
/usr/bin/convert tavrel-16.png tavrel-32.png tavrel-48.png tavrel.ico

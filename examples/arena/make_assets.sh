#!/usr/bin/env bash
# Draws the arena's sprites and bitmap font and synthesises its music loop and sound
# effects, so that every asset can be rebuilt from this file alone. Needs ImageMagick, sox
# (with its Ogg Vorbis format) and the DejaVu fonts, all from Debian: imagemagick sox
# libsox-fmt-base fonts-dejavu-core. The results are committed; run this only to change them.
#
# Sprites are drawn on pure black, which the game makes the transparent colour, so nothing
# inside a sprite may be pure black.
set -euo pipefail
cd "$(dirname "$0")/assets"
im=/usr/bin/convert
[ -x "$im" ] || im=convert

# Ships: 24 x 24, nose pointing right (heading 0), one per player colour.
ship() {
    local name=$1 body=$2 trim=$3
    "$im" -size 24x24 xc:black \
        -fill "$body" -stroke "$trim" -strokewidth 1 \
        -draw 'polygon 22,12 3,3 8,12 3,21' \
        -fill "$trim" -stroke none -draw 'rectangle 9,10 13,14' \
        -fill '#ffe070' -draw 'rectangle 1,10 3,14' \
        -type TrueColor "PNG24:ship_$name.png"
}
ship red '#e04848' '#ffb0b0'
ship blue '#4878e8' '#b0c8ff'
ship green '#48c060' '#b8f0c0'
ship yellow '#e0c030' '#fff0a0'

# The coin, a gold disc with a highlight, and a bullet.
"$im" -size 16x16 xc:black -fill '#f0b020' -stroke '#fff080' -draw 'circle 7.5,7.5 7.5,1' \
    -fill '#fff8c0' -stroke none -draw 'circle 5.5,5.5 5.5,4' -type TrueColor PNG24:coin.png
"$im" -size 6x6 xc:black -fill '#ffffa0' -draw 'circle 2.5,2.5 2.5,0' -type TrueColor PNG24:bullet.png

# Floor tile: dark blue with a faint grid line on two edges.
"$im" -size 32x32 xc:'#101828' -fill '#1a2740' -draw 'line 0,0 31,0' -draw 'line 0,0 0,31' \
    -type TrueColor PNG24:floor.png

# Bitmap font: 8 x 14 cells, in the order of the glyph string that view.fe holds.
glyphs=' 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ:.-/()!?,'
cells=()
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for ((i = 0; i < ${#glyphs}; i++)); do
    c=${glyphs:i:1}
    "$im" -size 8x14 xc:black +antialias -font DejaVu-Sans-Mono-Bold -pointsize 11 \
        -fill white -gravity center -annotate +0+0 "$c" "$tmp/$i.png"
    cells+=("$tmp/$i.png")
done
"$im" "${cells[@]}" +append -type TrueColor PNG24:font.png

# Music: a four-second loop, a bass line and an arpeggio of plucked notes, stored mono at 11025 Hz.
notes=(A2 A2 F2 G2)
arp=(A3 C4 E4 C4 F3 A3 C4 A3 G3 B3 D4 B3 E3 G3 B3 E4)
parts=()
for ((i = 0; i < 16; i++)); do
    bass=${notes[$((i / 4))]}
    sox -n -r 22050 -c 2 "$tmp/n$i.wav" synth 0.25 pluck "${arp[$i]}" pluck "$bass" remix - \
        fade 0 0.25 0.1 gain -6
    parts+=("$tmp/n$i.wav")
done
sox "${parts[@]}" -r 11025 -C -1 music.ogg

# Sound effects, mono WAV at 22050 Hz: a falling zap for a shot, a burst of low noise for a
# hit, and two rising notes for the coin.
sox -n -r 22050 -c 1 -b 16 shot.wav synth 0.12 square 1400-300 fade 0 0.12 0.08 gain -16
sox -n -r 22050 -c 1 -b 16 hit.wav synth 0.35 brownnoise lowpass 900 fade 0 0.35 0.3 gain -7
sox -n -r 22050 -c 1 -b 16 "$tmp/low.wav" synth 0.07 sine 988 gain -12
sox -n -r 22050 -c 1 -b 16 "$tmp/high.wav" synth 0.22 sine 1319 fade 0 0.22 0.18 gain -12
sox "$tmp/low.wav" "$tmp/high.wav" coin.wav
ls -l

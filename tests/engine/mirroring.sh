#!/bin/bash
# Mirroring by a negative zoom, on images of every depth a file can give (32-bit PNG,
# 24-bit and 16-bit BMP, 8-bit PNG and BMP), as mirroring.fe prints and draws them.
source "$(dirname "$0")/lib.sh"

start_display
export SDL_AUDIODRIVER=dummy
make_quad_images
# ImageMagick writes no 16-bit BMP that SDL reads as such: one with 5-6-5 bit fields, by hand.
python3 - "$work/quad16.bmp" <<'WRITE'
import struct, sys
rows = b""
for y in reversed(range(8)):
    for x in range(16):
        r, g, b = [(255, 0, 0), (0, 0, 255), (0, 255, 0), (255, 255, 255)][(y >= 4) * 2 + (x >= 8)]
        rows += struct.pack("<H", (r >> 3) << 11 | (g >> 2) << 5 | b >> 3)
masks = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
start = 14 + 40 + len(masks)
with open(sys.argv[1], "wb") as f:
    f.write(b"BM" + struct.pack("<IHHI", start + len(rows), 0, 0, start) +
            struct.pack("<IiiHHIIiiII", 40, 16, 8, 1, 16, 3, len(rows), 2835, 2835, 0, 0) + masks + rows)
WRITE
convert "$work/quad.png" "PNG8:$work/quad8.png"
convert "$work/quad.png" -type Palette "BMP3:$work/quad8.bmp"

start_game "$work" "$here/mirroring.fe"
wait_for_line drawn
capture_window "$work/frame.txt"
close_game_window
wait_game
expect_output "$here/mirroring.out"

# Checks column $1 (0 to 4), whose quarters have the colours $2 (the image's red), $3 (blue),
# $4 (lime) and $5 (white).
check_column() {
    local x=$(($1 * 40)) red=$2 blue=$3 lime=$4 white=$5
    expect_pixels "$work/frame.txt" <<PIXELS
$((x + 3)) 1 $white column $1, zoom -1: the white quarter at the top left
$((x + 12)) 1 $lime column $1, zoom -1: lime at the top right
$((x + 3)) 6 $blue column $1, zoom -1: blue at the bottom left
$((x + 12)) 6 $red column $1, zoom -1: red at the bottom right
$((x + 6)) 23 $white column $1, zoom -2: white at the top left
$((x + 25)) 23 $lime column $1, zoom -2: lime at the top right
$((x + 6)) 32 $blue column $1, zoom -2: blue at the bottom left
$((x + 25)) 32 $red column $1, zoom -2: red at the bottom right
$((x + 4)) 53 $red column $1, angle 180 and zoom -1: red back at the top left
$((x + 13)) 53 $blue column $1, angle 180 and zoom -1: blue at the top right
$((x + 4)) 57 $lime column $1, angle 180 and zoom -1: lime at the bottom left
$((x + 13)) 57 $white column $1, angle 180 and zoom -1: white at the bottom right
PIXELS
}

check_column 0 255,0,0 0,0,255 0,255,0 255,255,255
check_column 1 255,0,0 0,0,255 0,255,0 255,255,255
# SDL_gfx turns a 16-bit image into a 32-bit one, widening 5 and 6 bits its own way.
check_column 2 255,0,0 0,0,255 0,254,0 255,254,255
# Its copies of 8-bit images take the palette's first colour, here red, as transparent:
# the black screen shows through.
check_column 3 0,0,0 0,0,255 0,255,0 255,255,255
check_column 4 0,0,0 0,0,255 0,255,0 255,255,255
finish

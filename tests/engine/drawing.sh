#!/bin/bash
# Drawing as it reaches the window: the game draws drawing.fe's frame, the test reads the
# window back and checks chosen pixels.
source "$(dirname "$0")/lib.sh"

start_display
export SDL_AUDIODRIVER=dummy
make_quad_images

start_game "$work" "$here/drawing.fe"
wait_for_line drawn
capture_window "$work/frame.txt"

bg=40,40,40
red=255,0,0
blue=0,0,255
lime=0,255,0
white=255,255,255
expect_pixels "$work/frame.txt" <<PIXELS
5 200 0,0,0 clearScreen blackened what the frame before showed
# drawRectangle(10, 10, -1, 5, 255, 0, 0): width -1 runs to the right edge
10 10 $red rectangle of width -1, first pixel
319 14 $red rectangle of width -1, last pixel
9 10 $bg left of the rectangle of width -1
100 15 $bg below the rectangle of width -1
# drawRectangle(0, 20, 10, 10, 256, 300, -1): channels keep their low 8 bits
5 25 0,44,255 channels 256, 300 and -1
10 25 $bg right of the wrapped-channel rectangle
# drawRectangle(20, 20, 0, 10, ...): width 0 fills nothing
20 25 $bg rectangle of width 0
# drawRectangle(30.9, 20.9, 65537, 2.9, ...): truncation, width 65537 is 1
30 20 $lime truncated position
30 21 $lime second row of height 2.9
31 20 $bg width 65537 is one pixel
30 22 $bg height 2.9 is two rows
# drawRectangle(-2.9, 40, 5, 3, ...): x -2, so three columns remain on screen
2 40 255,255,0 negative x truncated toward zero
3 40 $bg negative x truncated toward zero, first pixel after
# the whole image at (40, 50)
40 50 $red whole image, top left
55 50 $blue whole image, top right
40 57 $lime whole image, bottom left
55 57 $white whole image, bottom right
56 50 $bg right of the whole image
40 58 $bg below the whole image
# from (5, 2) to the image's edges, at (80, 50)
80 50 $red offset blit starts at image pixel (5, 2)
83 50 $blue offset blit, image pixel (8, 2)
80 52 $lime offset blit, image pixel (5, 4)
90 55 $white offset blit ends at the image's corner
91 50 $bg offset blit stops at the image's right edge
80 56 $bg offset blit stops at the image's bottom edge
# width 65536 means the full width, height 3
120 52 $red width 65536, left column
135 52 $blue width 65536 is the full width
136 50 $bg width 65536 stops at the image's width
135 53 $bg height 3
# source (6.9, 0) size 4.9 x 65537: x 6, four columns, one row
160 50 $red source x 6
161 50 $red source x 7
162 50 $blue source x 8
163 50 $blue source x 9
164 50 $bg source width 4
160 51 $bg source height 65537 is one row
# at x -2.9: the image starts two columns off screen
0 70 $red negative screen x, image column 2
13 70 $blue negative screen x, image column 15
14 70 $bg negative screen x truncated toward zero
# transparent colour from getColor on a converted image
200 50 $red keyed image, red kept
207 57 $lime keyed image, lime kept
215 57 $bg keyed image, white skipped
# transparent colour given as a negative number
240 50 $red negative key, red kept
255 57 $bg negative key, white skipped
# a server, a font, an object of the script's own class, null, an image of a class derived
# from Engine.Image, an empty and an unloaded image draw nothing
280 50 $bg nothing drawn for images without a surface
290 55 $bg nothing drawn for images without a surface
PIXELS

# Zoomed four times with smoothing the quadrant edges blend; without it only the image's
# own four colours appear.
colour_count() {
    awk -v x0="$1" -v x1="$2" -v y0="$3" -v y1="$4" \
        'NR > 1 { split($1, at, /[,:]/); x = at[1] + 0; y = at[2] + 0 }
         NR > 1 && x >= x0 && x <= x1 && y >= y0 && y <= y1 { print $2 }' "$work/frame.txt" | sort -u | wc -l
}
plain=$(colour_count 100 163 90 121)
if [ "$plain" -ne 4 ]; then
    fail "rotate with smoothing 0.9 should keep the image's four colours, found $plain"
fi
smooth=$(colour_count 10 73 90 121)
if [ "$smooth" -le 4 ]; then
    fail "rotate with smoothing 1 should blend colours, found only $smooth"
fi

close_game_window
wait_game
expect_output "$here/drawing.out"
finish

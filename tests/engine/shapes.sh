#!/bin/bash
# Lines, circles, polygons and built-in-font text as they reach the window: the game draws
# shapes.fe's frame, the test reads the window back and checks chosen pixels and pictures.
source "$(dirname "$0")/lib.sh"

start_display
export SDL_AUDIODRIVER=dummy
start_game "$work" "$here/shapes.fe"
wait_for_line drawn
capture_window "$work/frame.txt"

bg=40,40,40
expect_pixels "$work/frame.txt" <<PIXELS
# drawLine(10, 10, 60, 10): both ends drawn
10 10 255,0,0 line start
60 10 255,0,0 line end
61 10 $bg past the line's end
35 11 $bg below the line
# drawLine(10.9, 20.9, 30.9, 40.9): truncated to (10, 20)-(30, 40)
10 20 0,255,0 truncated line start
20 30 0,255,0 truncated line middle
30 40 0,255,0 truncated line end
31 41 $bg past the truncated line
# drawLine(-100, 50, 1000, 50, 300, 256, -1): clipped, channels keep their low 8 bits
0 50 44,0,255 clipped line at the left edge
319 50 44,0,255 clipped line at the right edge
# drawCircle(100, 80, 20): the ring only
100 60 255,255,255 circle top
120 80 255,255,255 circle right
80 80 255,255,255 circle left
100 80 $bg circle centre stays empty
# fillCircle(160, 80, 20)
160 80 0,0,255 filled circle centre
179 80 0,0,255 filled circle near its edge
181 80 $bg outside the filled circle
# fillCircle with alpha 128 over the background blends half way; alpha 0 leaves it
220 80 147,147,147 half-transparent circle
280 80 $bg fully transparent circle
# fillCircle with a negative radius draws nothing
300 120 $bg negative radius
# drawPolygon: edges only
10 130 255,255,0 polygon corner
35 130 255,255,0 polygon edge
35 150 $bg polygon inside stays empty
# fillPolygon
105 150 255,0,255 filled polygon inside
105 129 $bg above the filled polygon
# fillPolygon with two corners, an odd count, a string or no corners draws nothing
170 140 $bg polygons that draw nothing
# fillPolygon with fractional corners, truncated
225 140 0,255,255 polygon of truncated corners
PIXELS

# A plain line has its own colour only; the anti-aliased one blends into the background.
plain=$(colours_in "$work/frame.txt" 70 20 130 40)
if [ "$plain" -ne 2 ]; then
    fail "the plain line should leave two colours in its box, found $plain"
fi
smooth=$(colours_in "$work/frame.txt" 140 20 200 40)
if [ "$smooth" -le 3 ]; then
    fail "the anti-aliased line should blend into the background, found only $smooth colours"
fi

# "Hi" in the built-in 8 x 8 font, one cell per letter.
expect_picture "$work/frame.txt" 10 200 25 207 255,255,255 <<PICTURE
##...##....##...
##...##.........
##...##...###...
#######....##...
##...##....##...
##...##....##...
##...##...####..
................
PICTURE
# "H", NUL, "i" stops at the NUL; red 300 is 44.
expect_picture "$work/frame.txt" 60 200 75 207 44,255,255 <<PICTURE
##...##.........
##...##.........
##...##.........
#######.........
##...##.........
##...##.........
##...##.........
................
PICTURE
# Text running off the right edge is clipped there.
expect_picture "$work/frame.txt" 316 200 319 203 255,255,255 <<PICTURE
##..
##..
##..
####
PICTURE

close_game_window
wait_game
expect_output "$here/shapes.out"
finish

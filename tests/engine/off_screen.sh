#!/bin/bash
# Shapes that lie mostly off the screen, as they reach the window: drawn at the cost of what
# shows (SDL_gfx alone works through every row between a polygon's highest and lowest
# corner, minutes for off_screen.fe's polygon of 100 000 corners), and drawing what they
# would show.
source "$(dirname "$0")/lib.sh"

start_display
export SDL_AUDIODRIVER=dummy
start_game "$work" "$here/off_screen.fe"
wait_for_line "drawn 100000"
capture_window "$work/frame.txt"

# The circle of alpha 128 all round the screen blends every pixel half way to white.
half=147,147,147
expect_pixels "$work/frame.txt" <<PIXELS
# fillCircle all round the screen, and drawCircle's ring beyond it
150 5 $half the filled circle over the whole screen
80 60 $half nor the ring anywhere
# the strip the polygon of 100 000 corners shows
0 100 255,0,0 strip's top left
8 119 255,0,0 strip's bottom right
4 110 255,0,0 within the strip
9 110 $half right of the strip
4 99 $half above the strip
# the triangle reaching 20000 pixels off the left edge
0 40 0,255,0 triangle at the left edge
50 40 0,255,0 triangle within
59 19 $half above its upper edge
# the strip from 30000 rows above to 30000 below
105 0 0,0,255 tall strip's top
105 119 0,0,255 tall strip's bottom
99 60 $half left of the tall strip
111 60 $half right of it
PIXELS

close_game_window
wait_game
expect_output "$here/off_screen.out"
finish

#!/bin/bash
# Real input through the X server: key presses (one shifted), mouse motion, buttons, the
# wheel and a window close, as input.fe prints them.
source "$(dirname "$0")/lib.sh"

start_display
export SDL_AUDIODRIVER=dummy
start_game "$work" "$here/input.fe"
wait_for_line ready
game_window >/dev/null

# The pointer enters the window first: X delivers keys to the window under it.
pointer_to 50 40
pointer_to 30 20
xdotool key a
xdotool keydown shift key b keyup shift
for button in 1 3 4 5; do xdotool click "$button"; done
xdotool key Escape
wait_for_line "escape pressed"
close_game_window
wait_game
expect_output "$here/input.out"
finish

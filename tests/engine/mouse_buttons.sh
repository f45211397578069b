#!/bin/bash
# Each mouse button and both turns of the wheel, clicked through the X server, arrive with
# the BUTTON_ constant of their own.
source "$(dirname "$0")/lib.sh"

start_display
export SDL_AUDIODRIVER=dummy
start_game "$work" "$here/mouse_buttons.fe"
wait_for_line ready
game_window >/dev/null
pointer_to 50 40
for button in 1 2 3 4 5; do xdotool click "$button"; done
wait_for_line "released BUTTON_WHEELDOWN"
close_game_window
wait_game
expect_output "$here/mouse_buttons.out"
finish

#!/bin/bash
# taken_names.fe declares QuitEvent and Image in its own Engine namespace as numbers. The
# window is closed first, then the pointer moves in and a key is pressed: the quit event
# finds no class and comes back as null, the two after it arrive.
source "$(dirname "$0")/lib.sh"

start_display
export SDL_AUDIODRIVER=dummy
make_quad_images
start_game "$work" "$here/taken_names.fe"
wait_for_line ready
close_game_window
pointer_to 20 20
xdotool key a
wait_game
expect_output "$here/taken_names.out"
finish

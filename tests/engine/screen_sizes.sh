#!/bin/bash
# setScreen with sizes whose pixel count or row length overflows SDL's, under X and under
# SDL's dummy video driver: each is refused, and the game goes on to open a good one.
source "$(dirname "$0")/lib.sh"

start_display
export SDL_AUDIODRIVER=dummy
run_game "$work" "$here/screen_sizes.fe"
expect_output "$here/screen_sizes.out"
SDL_VIDEODRIVER=dummy run_game "$work" "$here/screen_sizes.fe"
expect_output "$here/screen_sizes.out"
finish

#!/bin/bash
# Engine.Image on real PNG and BMP files made here, as images.fe prints it.
source "$(dirname "$0")/lib.sh"

start_display
export SDL_AUDIODRIVER=dummy
make_quad_images
echo "not a picture" >"$work/notes.txt"

run_game "$work" "$here/images.fe"
expect_output "$here/images.out"
finish

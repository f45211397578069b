#!/bin/bash
# sin, cos, printLine and currentTime, as utilities.fe prints them.
source "$(dirname "$0")/lib.sh"

start_display
export SDL_AUDIODRIVER=dummy
run_game "$work" "$here/utilities.fe"
expect_output "$here/utilities.out"
finish

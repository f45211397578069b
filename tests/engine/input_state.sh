#!/bin/bash
# Key, mouse button and pointer state after real input through the X server, read without
# polling events; then key repeat on and off while a key is held.
source "$(dirname "$0")/lib.sh"

start_display
export SDL_AUDIODRIVER=dummy
start_game "$work" "$here/input_state.fe"
wait_for_line ready
game_window >/dev/null

pointer_to 50 40
wait_for_line "pointer at 50,40"
pointer_to 30 20
wait_for_line "pointer at 30,20"
xdotool keydown a
wait_for_line "a held"
xdotool keyup a
wait_for_line "a released"
xdotool mousedown 1
wait_for_line "left held"
xdotool mouseup 1
wait_for_line "left released"
xdotool mousedown 3
wait_for_line "right held"
xdotool mouseup 3
wait_for_line "right released"
# Held until seen: a press and release between two of the script's polls would be missed.
xdotool keydown Escape
wait_for_line "escape held"
xdotool keyup Escape

# Held for 600 ms: with a delay of 100 ms and an interval of 30 ms repeat gives the first
# press and many more; with repeat off, the first press only. The count is loose: the
# machine may be slow.
wait_for_line "repeat on: true"
xdotool keydown r
sleep 0.6
xdotool keyup r
wait_until grep -q "^r pressed" "$work/stdout"
presses=$(sed -n 's/^r pressed \([0-9-]*\) times$/\1/p' "$work/stdout" | head -n 1)
if [ "${presses:-0}" -lt 4 ]; then
    fail "with key repeat on, R held for 600 ms gave $presses presses, expected at least 4"
fi
wait_for_line "repeat off: true"
xdotool keydown r
sleep 0.6
xdotool keyup r
wait_until test "$(grep -c '^r pressed' "$work/stdout")" -eq 2
close_game_window
wait_game

sed "s/^r pressed $presses times\$/r pressed (repeated) times/" "$work/stdout" >"$work/stdout.seen"
mv "$work/stdout.seen" "$work/stdout"
expect_output "$here/input_state.out"
finish

#!/bin/bash
# setWindowTitle and showCursor on a real window: the title as the X server holds it, and
# the cursor it draws while the pointer is over the window.
source "$(dirname "$0")/lib.sh"

start_display
export SDL_AUDIODRIVER=dummy
start_game "$work" "$here/window.fe"
wait_for_line ready
window=$(game_window)
pointer_to 50 40

expect_title() {
    local actual
    actual=$(xdotool getwindowname "$window")
    [ "$actual" = "$1" ] || fail "the title is '$actual', expected '$1'"
}

expect_cursor() {
    local actual
    actual=$("$CURSOR_SHOWN")
    [ "$actual" = "$1" ] || fail "the cursor is $actual after $2, expected $1"
}

# Presses a key and waits until the script says it made its call.
press() {
    xdotool key "$1"
    wait_for_line "$2"
}

expect_title "first title"
expect_cursor shown "opening the window"
press t "title changed"
expect_title "Arena é player 2"
press n "title with a NUL"
expect_title "cut"

# Each switch value in turn: false hides, true shows, 0 hides, 0.5 shows.
for step in "h hidden false" "s shown true" "0 hidden 0" "1 shown 0.5"; do
    read -r key state value <<<"$step"
    press "$key" "cursor $value"
    expect_cursor "$state" "showCursor($value)"
done

close_game_window
wait_game
wait_for_line done
[ ! -s "$work/stderr" ] || fail "the game wrote on standard error: $(cat "$work/stderr")"
finish

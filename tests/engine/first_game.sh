#!/bin/bash
# The first game of the scripting guide: the listing in docs/scripting.md is the file in
# examples/first, and the game runs as the guide says: its window, its score bar, the square
# moved by a held arrow key, Escape ending it, nothing on standard error.
source "$(dirname "$0")/lib.sh"

checkout=$(cd "$here/../.." && pwd)
listing=$(awk '/^### 1\. /,/^### 2\. /' "$checkout/docs/scripting.md" | awk '/^```$/ { inside = !inside; next } inside')
if [ "$listing" != "$(cat "$checkout/examples/first/finalgame.fe")" ]; then
    fail "the guide's listing differs from examples/first/finalgame.fe"
    diff <(echo "$listing") "$checkout/examples/first/finalgame.fe" >&2 || true
fi

start_display
export SDL_AUDIODRIVER=dummy
cp "$checkout/examples/first/ding.wav" "$work/"
start_game "$work" "$checkout/examples/first/finalgame.fe"
window=$(game_window)
if [ "$(xdotool getwindowname "$window")" != "Catch the coin" ]; then
    fail "the window is titled '$(xdotool getwindowname "$window")'"
fi
sleep 0.5
capture_window "$work/before.txt"
expect_pixels "$work/before.txt" <<PIXELS
320 2 30,40,70 the score bar
320 240 80,160,255 the square where it starts
PIXELS
pointer_to 10 10
xdotool keydown Left
sleep 0.5
xdotool keyup Left
sleep 0.2
capture_window "$work/after.txt"
if picture "$work/after.txt" 300 220 339 259 80,160,255 | grep -q '#'; then
    fail "the square did not leave its place while Left was held"
fi
xdotool key Escape
wait_game
if [ -s "$work/stderr" ]; then
    fail "the game wrote on standard error"
    cat "$work/stderr" >&2
fi
finish

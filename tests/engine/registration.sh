#!/bin/bash
# The names registration gives the Engine namespace: registration.fe's fixed checks, then
# every SDL 1.2 key symbol read from SDL's own header, each present with SDL's value or
# absent when it is one of the symbols that has no constant.
source "$(dirname "$0")/lib.sh"

start_display
export SDL_AUDIODRIVER=dummy
run_game "$work" "$here/registration.fe"
expect_output "$here/registration.out"

keysym_header="$(pkg-config --variable=includedir sdl)/SDL/SDL_keysym.h"
sed -n 's/^[[:space:]]*SDLK_\([A-Za-z0-9_]*\)[[:space:]]*=[[:space:]]*\([0-9]*\).*/\1 \2/p' "$keysym_header" >"$work/symbols"
# Names SDL lacks, near misses of real ones.
printf '%s none\n' A Z SCROLLLOCK KP_0 F16 >>"$work/symbols"

: >"$work/keys.fe"
: >"$work/keys.out"
while read -r name value; do
    case "$name" in
    UNKNOWN | FIRST | COMPOSE | UNDO | LAST | WORLD_* | A | Z | SCROLLLOCK | KP_0 | F16)
        echo "monitor { Engine.printLine(\"KEY_$name \" + Engine.KEY_$name); } handle { Engine.printLine(\"no KEY_$name\"); }"
        echo "no KEY_$name" >>"$work/keys.out"
        ;;
    *)
        echo "Engine.printLine(\"KEY_$name \" + Engine.KEY_$name);"
        echo "KEY_$name $value" >>"$work/keys.out"
        ;;
    esac
done <"$work/symbols" >"$work/keys.fe"
if [ "$(grep -c '^KEY_' "$work/keys.out")" -ne 133 ]; then
    fail "SDL's header should give 133 key constants, the table read from it has $(grep -c '^KEY_' "$work/keys.out")"
fi
run_game "$work" "$work/keys.fe"
expect_output "$work/keys.out"
finish

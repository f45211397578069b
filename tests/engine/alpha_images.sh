#!/bin/bash
# Images with an alpha channel as they reach the window, drawn from their copy in the
# display's format, and images changed after a draw: the test reads the window back.
source "$(dirname "$0")/lib.sh"

start_display
export SDL_AUDIODRIVER=dummy
make_quad_images
# soft.png: 16 x 8, its left half opaque red, its right half blue at alpha 128.
convert -size 8x8 xc:red \( -size 8x8 'xc:rgba(0,0,255,0.502)' \) +append "PNG32:$work/soft.png"

start_game "$work" "$here/alpha_images.fe"
wait_for_line drawn
capture_window "$work/frame.txt"

bg=40,40,40
red=255,0,0
expect_pixels "$work/frame.txt" <<PIXELS
# opaque pixels come out as they are, clear ones leave the background
10 10 $red opaque half, top left
17 17 $red opaque half, bottom right
26 10 $bg right of the image
# the colour key set afterwards leaves an image with alpha as it was
10 30 $red opaque red with red as the key
# turned half round, the opaque half is on the right
25 50 $red turned image's opaque half
# the keyed image before and after its key changed from white to red
60 10 $red white keyed: red kept
75 17 $bg white keyed: white skipped
60 30 $bg red keyed: red skipped
75 37 255,255,255 red keyed: white kept
68 30 0,0,255 red keyed: blue kept
PIXELS

# The blue half at alpha 128 lies half way between the background and blue, each channel
# within 3 of it: once drawn plainly, once after the key was set, once turned.
for at in "20 12" "20 32" "12 52"; do
    read -r x y <<<"$at"
    pixel "$work/frame.txt" "$x" "$y" | awk -F, -v at="$at" '{
        if ($1 < 17 || $1 > 23 || $2 < 17 || $2 > 23 || $3 < 144 || $3 > 151) { print "FAIL: blended pixel at " at " is " $0; exit 1 }
    }' || fail "the half-transparent half does not blend half way"
done

close_game_window
wait_game
expect_output "$here/alpha_images.out"
finish

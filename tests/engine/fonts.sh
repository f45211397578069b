#!/bin/bash
# TrueType text as it reaches the window: each measured string's drawn pixels must lie
# within the width and height the font gave for it and fill that width to within a few
# pixels of side bearing; colours, and the texts that draw nothing, are checked too.
source "$(dirname "$0")/lib.sh"

start_display
export SDL_AUDIODRIVER=dummy
start_game "$work" "$here/fonts.fe"
wait_for_line drawn
capture_window "$work/frame.txt"

# "left top right bottom" of the pixels that are not black in the box ($1, $2)-($3, $4).
extent() {
    awk -v x0="$1" -v y0="$2" -v x1="$3" -v y1="$4" '
        NR > 1 { split($1, at, /[,:]/); x = at[1] + 0; y = at[2] + 0 }
        NR > 1 && x >= x0 && x <= x1 && y >= y0 && y <= y1 && $2 != "(0,0,0)" {
            if (!seen || x < l) l = x; if (!seen || x > r) r = x
            if (!seen || y < t) t = y; if (!seen || y > b) b = y
            seen = 1 }
        END { if (seen) print l, t, r, b; else print "none" }' "$work/frame.txt"
}

measured=$(grep -c '^".*" at ' "$work/stdout")
if [ "$measured" -ne 3 ]; then
    fail "expected three measured strings, the script printed $measured"
fi
while IFS= read -r line; do
    text=${line%%\" at *}
    text=${text#\"}
    read -r x y w h <<<"$(echo "${line##*\" at }" | tr ',:x' '   ')"
    read -r left top right bottom <<<"$(extent "$x" "$y" $((x + w + 20)) $((y + h + 10)))"
    if [ "$left" = none ]; then
        fail "\"$text\": nothing drawn"
        continue
    fi
    if [ "$left" -lt "$x" ] || [ "$right" -ge $((x + w)) ] || [ "$top" -lt "$y" ] || [ "$bottom" -ge $((y + h)) ]; then
        fail "\"$text\": drawn over ($left, $top)-($right, $bottom), outside its measured ${w}x$h at ($x, $y)"
    fi
    if [ $((x + w - 1 - right)) -gt 4 ] || [ $((left - x)) -gt 4 ]; then
        fail "\"$text\": drawn from x $left to $right, but measured $w wide from $x"
    fi
    if [ $((bottom - top)) -lt $((h / 2)) ]; then
        fail "\"$text\": drawn only $((bottom - top + 1)) pixels high, for a font $h high"
    fi
done < <(grep '^".*" at ' "$work/stdout")

# Red text: anti-aliased shades of red only, full red among them.
shades=$(awk 'NR > 1 { split($1, at, /[,:]/); x = at[1] + 0; y = at[2] + 0 }
              NR > 1 && x >= 10 && x <= 80 && y >= 160 && y <= 200 && $2 != "(0,0,0)" { print $2 }' \
             "$work/frame.txt" | sort -u)
if ! grep -qx '(255,0,0)' <<<"$shades" || grep -v -q '^([0-9]*,0,0)$' <<<"$shades"; then
    fail "the red text should be drawn in shades of red only, found: $(echo $shades)"
fi
# "Hello" drawn again comes out as the first time, pixel for pixel; in green it is green.
again=$(awk 'NR > 1 { split($1, at, /[,:]/); x = at[1] + 0; y = at[2] + 0 }
             NR > 1 && x >= 10 && x < 130 && y >= 10 && y < 50 { first[x - 10, y - 10] = $2 }
             NR > 1 && x >= 150 && x < 270 && y >= 110 && y < 150 { second[x - 150, y - 110] = $2 }
             END { for (k in first) if (first[k] != second[k]) differ++; print differ + 0 }' "$work/frame.txt")
if [ "$again" -ne 0 ]; then
    fail "\"Hello\" drawn a second time differs from the first in $again pixels"
fi
shades=$(awk 'NR > 1 { split($1, at, /[,:]/); x = at[1] + 0; y = at[2] + 0 }
              NR > 1 && x >= 150 && x < 270 && y >= 160 && y < 200 && $2 != "(0,0,0)" { print $2 }' \
             "$work/frame.txt" | sort -u)
if ! grep -qx '(0,255,0)' <<<"$shades" || grep -v -q '^(0,[0-9]*,0)$' <<<"$shades"; then
    fail "\"Hello\" in green should be drawn in shades of green only, found: $(echo $shades)"
fi
# Broken UTF-8 draws a character for each broken sequence; empty, too wide, unloaded and
# blank texts draw nothing.
if [ "$(extent 200 60 399 100)" = none ]; then
    fail "the text of broken UTF-8 drew nothing"
fi
for box in "200 10 399 50" "0 240 399 299" "290 190 399 239"; do
    if [ "$(extent $box)" != none ]; then
        fail "something was drawn in the box $box, where nothing should be"
    fi
done

close_game_window
wait_game
grep -v '^".*" at ' "$work/stdout" >"$work/stdout.rest"
mv "$work/stdout.rest" "$work/stdout"
expect_output "$here/fonts.out"
finish

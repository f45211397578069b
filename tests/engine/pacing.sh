#!/bin/bash
# Delays and the frame-rate wait: a loop of 100 frames at 50 a second takes about two
# seconds and leaves the processor nearly idle. The bounds are loose on purpose: this shows
# the behaviour on a busy machine, it measures nothing.
source "$(dirname "$0")/lib.sh"

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
cp "$here/pacing.fe" "$work/finalgame.fe"
(cd "$work" && /usr/bin/time -f "%U %S" -o "$work/cpu" stdbuf -oL "$GAME" >"$work/stdout" 2>"$work/stderr")

took=$(sed -n 's/^100 frames took \([0-9]*\)$/\1/p' "$work/stdout")
if [ -z "$took" ] || [ "$took" -lt 1800 ] || [ "$took" -gt 3500 ]; then
    fail "100 frames at 50 a second took '$took' ms, expected about 2000"
fi
# A loop that spun instead of sleeping would use about three seconds of processor time.
cpu=$(awk '{ print $1 + $2 }' "$work/cpu")
if ! awk -v cpu="$cpu" 'BEGIN { exit !(cpu < 1.0) }'; then
    fail "the run used $cpu s of processor time, expected well under a second"
fi
sed -i "s/^100 frames took $took\$/100 frames took (time)/" "$work/stdout"
expect_output "$here/pacing.out"
finish

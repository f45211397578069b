#!/bin/bash
# Music through SDL's disk audio driver, which writes what the mixer plays to a file: each
# test file holds one constant level, so the file's run of levels is the run of states.
source "$(dirname "$0")/lib.sh"

start_display
"$WRITE_WAV" "$work/a.wav" 4000 10000
"$WRITE_WAV" "$work/b.wav" 8000 10000
"$WRITE_WAV" "$work/short.wav" 12000 300
measure_output_rate
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/mixed.raw"
run_game "$work" "$here/music.fe"

if [ "$(cat "$work/stdout")" != done ]; then
    fail "the script did not run to its end"
    cat "$work/stdout" "$work/stderr" >&2
fi

# silence (stopMusic with nothing held, then a missing file), a.wav; b.wav only released a.wav;
# b.wav; stopMusic; a.wav only released b.wav; short.wav to its end; a.wav only released it; a.wav.
expect_levels "$work/mixed.raw" "0 4000 0 8000 0 12000 0 4000"
# short.wav plays exactly once, for its 300 ms.
expect_run 12000 300 "short.wav once through"
finish

#!/bin/bash
# Music through SDL's disk audio driver, which writes what the mixer plays to a file: each
# test file holds one constant level, so the file's run of levels is the run of states.
source "$(dirname "$0")/lib.sh"

start_display
"$WRITE_WAV" "$work/a.wav" 4000 10000
"$WRITE_WAV" "$work/b.wav" 8000 10000
"$WRITE_WAV" "$work/short.wav" 12000 300
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/mixed.raw"
run_game "$work" "$here/music.fe"

if [ "$(cat "$work/stdout")" != done ]; then
    fail "the script did not run to its end"
    cat "$work/stdout" "$work/stderr" >&2
fi

# Level runs in order of play, each as "count level"; the closing silence is not part of it.
od -An -v -td2 -w2 "$work/mixed.raw" | uniq -c | awk '{ print $1, $2 }' >"$work/runs"
levels=$(awk '{ print $2 }' "$work/runs" | tr '\n' ' ' | sed 's/\( 0\)* $//')
# silence (stopMusic with nothing held, then a missing file), a.wav; b.wav only released a.wav;
# b.wav; stopMusic; a.wav only released b.wav; short.wav to its end; a.wav only released it; a.wav.
expected="0 4000 0 8000 0 12000 0 4000"
if [ "$levels" != "$expected" ]; then
    fail "levels played: '$levels', expected '$expected'"
fi

# short.wav plays exactly once: 300 ms at 22050 Hz, two channels.
short_samples=$(awk '$2 == 12000 { print $1 }' "$work/runs")
if [ "$short_samples" != 13230 ]; then
    fail "short.wav came out as $short_samples samples, expected 13230 (once through)"
fi
finish

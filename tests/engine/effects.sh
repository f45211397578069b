#!/bin/bash
# Sound effects and music at once through SDL's disk audio driver: music, two effects over
# it, volumes, stopping, a loop count and the same effect twice at once, read back from the
# mixed output as runs of levels.
source "$(dirname "$0")/lib.sh"

export SDL_VIDEODRIVER=dummy
"$WRITE_WAV" "$work/music.wav" 1000 20000
"$WRITE_WAV" "$work/a.wav" 2000 20000
"$WRITE_WAV" "$work/b.wav" 4000 20000
"$WRITE_WAV" "$work/short.wav" 8000 300
"$WRITE_WAV" "$work/silent.wav" 0 1000
measure_output_rate
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/mixed.raw"
run_game "$work" "$here/effects.fe"
# SDL's disk driver announces itself on standard error.
grep -v -e "SDL disk writer audio driver" -e "Writing to file" "$work/stderr" >&2 || true
expect_output "$here/effects.out"

# silence; the music; a over it; b too; b at half volume; a stopped; the music at volume 0;
# b stopped; short.wav three times; a twice at once at full volume (1000 is held to 128);
# a unloaded, which stops it; b at half volume again.
expect_levels "$work/mixed.raw" "0 1000 3000 7000 5000 3000 2000 0 8000 0 4000 0 2000"
# play(2) plays short.wav three times over: 3 x 300 ms.
expect_run 8000 900 "short.wav three times through"
finish

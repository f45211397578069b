#!/bin/bash
# Good files of the formats the sound checks read, through SDL's disk audio driver: none is
# refused, and the lossless ones play their own level, unchanged by the conversion, as does
# an MP3 file of the usual 44.1 kHz at a high bitrate.
source "$(dirname "$0")/lib.sh"

export SDL_VIDEODRIVER=dummy
measure_output_rate
python3 "$here/tools/sound_formats.py" "$work"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/mixed.raw"
run_game "$work" "$here/sound_formats.fe"
expect_output "$here/sound_formats.out"
if grep '^cannot load' "$work/stderr" >&2; then
    fail "a good file was refused"
fi

# level.flac and level.mp3 as music, then the three Creative Voice sounds: 16-bit stereo
# at the mixer's rate, 8-bit mono at half of it (0xC0 is 16384), 8-bit stereo (0xA0 is 8192).
expect_levels "$work/mixed.raw" "0 4000 0 12000 0 8000 0 16384 0 8192"
expect_run 4000 300 "level.flac whole"
expect_run 12000 300 "level.mp3 whole: 300 ms at 44100 Hz"
expect_run 8000 300 "level16.voc whole"
expect_run 16384 272 "level8.voc whole: 3000 frames at 10989 Hz"
expect_run 8192 295 "level_extended.voc whole: 6500 frames at 22049 Hz"
finish

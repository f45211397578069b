#!/bin/bash
# Broken sound files through playSound and loadSound, and a load that does not end, with
# SDL's disk audio driver: the game survives each, says why it loaded none of them, and a
# good file still plays, once, after them.
source "$(dirname "$0")/lib.sh"

export SDL_VIDEODRIVER=dummy
python3 "$here/tools/broken_sounds.py" "$work" >"$work/names"
# The names for each loader, as a script's string literals.
names_for() {
    awk -v use="$1" '$1 == use || $1 == "both" { print "\"" $2 "\"" }' "$work/names" | paste -sd, -
}
printf 'return [[%s], [%s]];\n' "$(names_for music)" "$(names_for sound)" >"$work/sounds.fe"
# 70 MB of 8-bit mono samples at 1000 Hz: held whole in the mixer's format, far more than
# the 2 GB its size is computed in.
python3 - "$work/too_long_for_a_sound.wav" <<'WRITE'
import struct, sys
samples = 70 << 20
with open(sys.argv[1], "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", samples + 36) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 1, 1000, 1000, 1, 8) + b"data" + struct.pack("<I", samples))
    f.truncate(44 + samples)
WRITE
mkfifo "$work/fifo"
"$WRITE_WAV" "$work/good.wav" 4000 300
measure_output_rate
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/mixed.raw"
start_game "$work" "$here/broken_sounds.fe"
wait_for_line "given up"
# Opening the FIFO for writing lets the game's open of it return.
timeout 10 sh -c ": >'$work/fifo'" || fail "the game no longer waited on the FIFO"
wait_game
expect_output "$here/broken_sounds.out"
# The disk driver says where it writes; the rest is one line for each file not loaded.
grep '^cannot load' "$work/stderr" >"$work/failures" || true
if ! cmp -s "$here/broken_sounds.err" "$work/failures"; then
    fail "the reasons given differ from broken_sounds.err"
    diff "$here/broken_sounds.err" "$work/failures" >&2 || true
fi

# Nothing plays but good.wav, once, for its 300 ms.
expect_levels "$work/mixed.raw" "0 4000"
expect_run 4000 300 "good.wav once through"
finish

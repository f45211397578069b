#!/bin/bash
# Loaders that fail: the null results, the one line each prints on standard error, and the
# last of them as Engine.lastLoadError gives it.
source "$(dirname "$0")/lib.sh"

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
echo "not a picture" >"$work/broken.png"
echo "not a tune" >"$work/broken.ogg"
echo "not a sound" >"$work/broken.wav"
echo "not a font" >"$work/broken.ttf"
convert -size 4x4 xc:red "$work/good.png"
run_game "$work" "$here/loading.fe"
expect_output "$here/loading.out"
if ! cmp -s "$here/loading.err" "$work/stderr"; then
    fail "standard error differs from loading.err"
    diff "$here/loading.err" "$work/stderr" >&2 || true
fi
finish

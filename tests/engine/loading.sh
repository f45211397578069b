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
# SDL 2.32 (under sdl12-compat) adds the system's reason to a file it cannot open, where
# SDL 1.2 names the file alone; the rest of each reason is the same.
sed -i "s/\(Couldn't open [^:]*\): No such file or directory\$/\1/" "$work/stdout" "$work/stderr"
expect_output "$here/loading.out"
if ! cmp -s "$here/loading.err" "$work/stderr"; then
    fail "standard error differs from loading.err"
    diff "$here/loading.err" "$work/stderr" >&2 || true
fi
finish

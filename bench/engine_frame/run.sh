#!/bin/bash
# The same frame drawn by frame.fe in the real game program and by frame.c straight against
# SDL, in one window size on one private X server; prints both frame times and their ratio.
# Usage: run.sh BUILD_DIR [SPRITES [RECTANGLES [FRAMES]]]
set -euo pipefail

build=$(cd "${1:?usage: run.sh BUILD_DIR [SPRITES [RECTANGLES [FRAMES]]]}" && pwd)
sprites=${2:-1000}
rectangles=${3:-100}
frames=${4:-300}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
xvfb_pid=
trap '[ -z "$xvfb_pid" ] || kill "$xvfb_pid"; rm -rf "$work"' EXIT

cc -O2 -o "$work/frame" "$here/frame.c" $(pkg-config --cflags --libs sdl SDL_image)
convert -size 32x32 gradient:red-blue "PNG32:$work/sprite.png"
cp "$here/frame.fe" "$work/finalgame.fe"

Xvfb -noreset -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
until [ -s "$work/display" ]; do sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")" SDL_AUDIODRIVER=dummy

# Three rounds, each side in turn; the fastest of each counts, as the others carry the
# machine's noise.
script_ms=
c_ms=
for round in 1 2 3; do
    ms=$(cd "$work" && "$build/game" "$sprites" "$rectangles" "$frames" | tail -n 1)
    if [ -z "$script_ms" ] || [ "$ms" -lt "$script_ms" ]; then script_ms=$ms; fi
    ms=$(cd "$work" && ./frame "$sprites" "$rectangles" "$frames")
    if [ -z "$c_ms" ] || [ "$ms" -lt "$c_ms" ]; then c_ms=$ms; fi
done
awk -v s="$script_ms" -v c="$c_ms" -v n="$frames" -v sprites="$sprites" -v rectangles="$rectangles" 'BEGIN {
    printf "%d sprites, %d rectangles, %d frames of 800 x 600 (fastest of 3 runs each)\n", sprites, rectangles, n
    printf "script frame: %.3f ms\n", s / n
    printf "C frame:      %.3f ms\n", c / n
    printf "ratio:        %.2f\n", (c > 0 ? s / c : 0)
}'

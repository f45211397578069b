#!/bin/bash
# The same frame drawn by frame.fe in the real game program and by frame.c straight against
# SDL, in one window size on one private X server, for each kind of sprite: opaque, colour-
# keyed, with an alpha channel, and lines of text in their place; prints the frame times
# side by side, each script frame's time divided by the C frame's, and the alpha frame's
# divided by the keyed one's.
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

cc -O2 -o "$work/frame" "$here/frame.c" $(pkg-config --cflags --libs sdl SDL_image SDL_ttf)
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
# A gradient square; a gradient disc on black; the same disc with its anti-aliased edge in
# its alpha, the rest opaque or clear.
convert -size 32x32 gradient:red-blue "PNG32:$work/sprite.png"
convert -size 32x32 xc:black -fill white -draw 'circle 15.5,15.5 15.5,1' "$work/mask.png"
convert -size 32x32 gradient:red-blue "$work/mask.png" -compose multiply -composite "PNG24:$work/disc.png"
convert -size 32x32 gradient:red-blue "$work/mask.png" -alpha off -compose copy-opacity -composite "PNG32:$work/soft.png"
cp "$here/frame.fe" "$work/finalgame.fe"

Xvfb -noreset -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
until [ -s "$work/display" ]; do sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")" SDL_AUDIODRIVER=dummy

# Three rounds, each side and kind in turn; the fastest of each counts, as the others carry
# the machine's noise.
kinds="opaque keyed alpha text"
declare -A best
for round in 1 2 3; do
    for kind in $kinds; do
        ms=$(cd "$work" && "$build/game" "$sprites" "$rectangles" "$frames" "$kind" | tail -n 1)
        if [ -z "${best[script_$kind]:-}" ] || [ "$ms" -lt "${best[script_$kind]}" ]; then best[script_$kind]=$ms; fi
        ms=$(cd "$work" && ./frame "$sprites" "$rectangles" "$frames" "$kind" "$font")
        if [ -z "${best[c_$kind]:-}" ] || [ "$ms" -lt "${best[c_$kind]}" ]; then best[c_$kind]=$ms; fi
    done
done
awk -v n="$frames" -v sprites="$sprites" -v rectangles="$rectangles" \
    -v so="${best[script_opaque]}" -v sk="${best[script_keyed]}" -v sa="${best[script_alpha]}" -v st="${best[script_text]}" \
    -v co="${best[c_opaque]}" -v ck="${best[c_keyed]}" -v ca="${best[c_alpha]}" -v ct="${best[c_text]}" 'BEGIN {
    printf "%d sprites (or %d lines of text), %d rectangles, %d frames of 800 x 600 (fastest of 3 runs each)\n",
           sprites, int(sprites / 20), rectangles, n
    printf "%-16s %10s %10s %10s %10s\n", "ms a frame", "opaque", "keyed", "alpha", "text"
    printf "%-16s %10.3f %10.3f %10.3f %10.3f\n", "script frame", so / n, sk / n, sa / n, st / n
    printf "%-16s %10.3f %10.3f %10.3f %10.3f\n", "C frame", co / n, ck / n, ca / n, ct / n
    printf "%-16s %10.2f %10.2f %10.2f %10.2f\n", "script / C", (co > 0 ? so / co : 0), (ck > 0 ? sk / ck : 0),
           (ca > 0 ? sa / ca : 0), (ct > 0 ? st / ct : 0)
    printf "alpha / keyed, script frame: %.2f\n", (sk > 0 ? sa / sk : 0)
}'

#!/bin/bash
# Filled polygons in the real game program on SDL's dummy video driver: the milliseconds a
# call takes with its corners on the screen and spread over the 16-bit range, the median of
# five runs of each.
# Usage: run.sh BUILD_DIR [CORNERS [CALLS]]
set -euo pipefail

build=$(cd "${1:?usage: run.sh BUILD_DIR [CORNERS [CALLS]]}" && pwd)
corners=${2:-4000}
calls=${3:-20}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/shapes.fe" "$work/finalgame.fe"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

for run in 1 2 3 4 5; do
    (cd "$work" && "$build/game" "$corners" "$calls") | tail -n 3 | paste -sd ' ' -
done >"$work/runs"
median() { awk -v column="$1" '{ print $column }' "$work/runs" | sort -n | sed -n 3p; }
awk -v n="$corners" -v calls="$calls" -v on="$(median 1)" -v spread="$(median 2)" -v off="$(median 3)" 'BEGIN {
    printf "fillPolygon of %d corners, ms a call (median of 5 runs of %d calls)\n", n, calls
    printf "%-36s %10.3f\n", "on the 800 x 600 screen", on / calls
    printf "%-36s %10.3f\n", "spread over the 16-bit range", spread / calls
    printf "%-36s %10.3f\n", "spread, but for one on the screen", off / calls
    printf "%-36s %10.3f\n", "spread / on the screen", (on > 0 ? spread / on : 0)
}'

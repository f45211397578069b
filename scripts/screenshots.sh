#!/usr/bin/env bash
# Makes the pictures the documentation shows, from the programs as built: the arena demo
# with two bots playing (docs/images/arena.png, in the README) and the first game of the
# scripting guide (docs/images/first-game.png). Each is run under a private X server, so
# the pictures show what the programs draw now. Needs Xvfb, xdotool and ImageMagick (all in
# scripts/debian-packages).
#
#   scripts/screenshots.sh [BUILD_FOLDER]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD
build=$(cd "${1:-build}" && pwd)
[ -x "$build/game" ] && [ -x "$build/server" ] || { echo "screenshots: build the programs first" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# Polls until the command succeeds, for 30 s at most.
wait_until() {
    local tries=300
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || { echo "screenshots: gave up waiting for: $*" >&2; return 1; }
        sleep 0.1
    done
}

Xvfb -noreset -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
wait_until test -s "$work/display"
export DISPLAY=":$(head -n 1 "$work/display")" SDL_AUDIODRIVER=dummy
mkdir -p docs/images

# The first game: the square moved right and down for a moment, then the frame captured.
(cd examples/first && exec "$build/game" >"$work/first.out" 2>&1) &
first_pid=$!
pids+=($first_pid)
first=$(xdotool search --sync --onlyvisible --classname '^game$' | head -n 1)
sleep 0.5
xdotool mousemove 10 10 keydown Right keydown Down
sleep 0.6
xdotool keyup Right keyup Down
sleep 0.3
import -window "$first" docs/images/first-game.png
xdotool key --window "$first" Escape
wait "$first_pid"

# The arena: its server on a free port and two bots, captured once the match is under way.
# Only the first bot has a window: without a window manager a covered window keeps no pixels.
cp -r examples/arena "$work/arena"
port=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
echo "return $port;" >"$work/arena/port.fe"
(cd "$work/arena" && SDL_VIDEODRIVER=dummy exec "$build/server" >"$work/server.out" 2>&1) &
pids+=($!)
(cd "$work/arena" && exec "$build/game" 127.0.0.1 "$port" --bot-level 3 >"$work/bot1.out" 2>&1) &
pids+=($!)
(cd "$work/arena" && SDL_VIDEODRIVER=dummy exec "$build/game" 127.0.0.1 "$port" --bot-level 3 >"$work/bot2.out" 2>&1) &
pids+=($!)
arena=$(xdotool search --sync --onlyvisible --classname '^game$' | head -n 1)
sleep 8
import -window "$arena" docs/images/arena.png
ls -l docs/images/first-game.png docs/images/arena.png

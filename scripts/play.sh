#!/usr/bin/env bash
# Plays the arena demo on this machine: installs whichever Debian packages playing needs are
# missing (scripts/debian-packages-play), builds game and server (quietly, unless the build
# fails), starts the arena server in the background, opens the game window connected to it,
# and stops the server once the window has closed. The terminal shows a start line and the
# final score; what the programs print goes to logs in the build folder.
#
#   scripts/play.sh                          one window, against whoever else joins
#   scripts/play.sh --bot [--bot-level N]    and a bot of level N (1 to 3, 1 by default) in a
#                                            second window beside it
#   scripts/play.sh --two                    two windows side by side, for two players at one
#                                            keyboard and mouse
#
# BUILD_DIR chooses the build folder (build/ by default). A folder configured before is
# built as it is; a new one is configured without the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac

usage() {
    echo "usage: $0 [--bot [--bot-level 1-3] | --two]" >&2
    exit 2
}
second=
level=1
while [ $# -gt 0 ]; do
    case "$1" in
        --bot) second=bot ;;
        --two) second=player ;;
        --bot-level)
            [ $# -ge 2 ] || usage
            level=$2
            second=bot
            shift
            ;;
        *) usage ;;
    esac
    shift
done
case "$level" in 1 | 2 | 3) ;; *) usage ;; esac

scripts/install-packages.sh --play

mkdir -p "$build"
build_log="$build/play-build.log"
if ! { [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DBUILD_TESTING=OFF; } >"$build_log" 2>&1 ||
    ! cmake --build "$build" -j"$(nproc)" --target game server >>"$build_log" 2>&1; then
    echo "The build failed (log: $build_log):" >&2
    tail -n 40 "$build_log" >&2
    exit 1
fi

# The programs read their scripts and assets from the current folder.
cd examples/arena
server_log="$build/arena-server.log"
SDL_VIDEODRIVER=dummy "$build/server" >"$server_log" 2>&1 &
server=$!
players=()
stop() {
    for pid in "${players[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${players[@]}"; do wait "$pid" 2>/dev/null || true; done
    # On TERM the server tells its players it is leaving, and ends.
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
}
trap stop EXIT

for _ in $(seq 100); do
    grep -q '^arena server: ' "$server_log" && break
    sleep 0.1
done
port=$(sed -n 's/^arena server: listening on port //p' "$server_log")
if [ -z "$port" ]; then
    echo "The arena server did not start (log: $server_log):" >&2
    cat "$server_log" >&2
    exit 1
fi

# Another player joins with a command to paste: this machine's address as its network knows
# it, and this checkout's programs and arena (the same paths on another machine with a checkout).
address=$(hostname -I 2>/dev/null | awk '{ print $1 }')
join=$(printf '%q %q %q %q' "$build/game" "$root/examples/arena" "${address:-127.0.0.1}" "$port")
leave="Escape or closing the window ends the game"
case "$second" in
    bot) who="; you play against the bot (level $level) in the window beside yours. $leave." ;;
    player) who="; two players share this keyboard and mouse; a window takes them while it has the focus. $leave." ;;
    *) who=". $leave. A second player joins with: $join" ;;
esac
echo "Arena: the server listens on port $port (logs: $build/arena-*.log)$who"

# Two windows of 640 pixels open side by side, the first player's on the left, both on a
# screen 1280 pixels wide.
game_log="$build/arena-game.log"
if [ -n "$second" ]; then
    place=(env SDL_VIDEO_WINDOW_POS=0,40)
else
    place=(env SDL_VIDEO_CENTERED=1)
fi
"${place[@]}" "$build/game" 127.0.0.1 "$port" >"$game_log" 2>&1 &
player=$!
if [ -n "$second" ]; then
    # The player takes the first seat before the second window asks for one.
    for _ in $(seq 50); do
        grep -q '^arena: playing as player' "$game_log" && break
        sleep 0.1
    done
    options=()
    [ "$second" = bot ] && options=(--bot-level "$level")
    SDL_VIDEO_WINDOW_POS=640,40 "$build/game" 127.0.0.1 "$port" "${options[@]}" >"$build/arena-second.log" 2>&1 &
    players+=($!)
fi
status=0
wait "$player" || status=$?
if [ "$status" -ne 0 ]; then
    echo "The game failed with status $status (log: $game_log):" >&2
    tail -n 20 "$game_log" >&2
    exit 1
fi
sed -n 's/^arena: final score: /Final score: /p' "$game_log" | grep . || echo "No match was played."

#!/usr/bin/env bash
# Plays the arena demo on this machine: installs the Debian packages that are missing,
# builds, starts the arena server in the background, opens the game window connected to it,
# and stops the server once the window has closed.
#
#   scripts/play.sh            one window, against whoever else joins
#   scripts/play.sh --bot      one window and a bot opponent (its window opens too)
#   scripts/play.sh --two      two windows, for two players at one keyboard and mouse
#
# BUILD_DIR chooses the build folder (build/ by default).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
second=
case "${1:-}" in
    "") ;;
    --bot) second=--bot ;;
    --two) second=window ;;
    *) echo "usage: $0 [--bot | --two]" >&2; exit 2 ;;
esac

scripts/install-packages.sh

cmake -S . -B "$build"
cmake --build "$build" -j"$(nproc)" --target game server

# The programs read their scripts and assets from the current folder.
cd examples/arena
log="$build/arena-server.log"
players=()
SDL_VIDEODRIVER=dummy stdbuf -oL "$build/server" >"$log" 2>&1 &
server=$!
stop() {
    for pid in "${players[@]}"; do kill "$pid" 2>/dev/null || true; done
    # The server takes TERM as a quit event and closes its socket on the way out.
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
}
trap stop EXIT

for _ in $(seq 100); do
    grep -q 'arena server: ' "$log" && break
    sleep 0.1
done
if ! grep -q 'arena server: listening' "$log"; then
    echo "The arena server did not start:" >&2
    cat "$log" >&2
    exit 1
fi
echo "$(head -n 1 "$log") (log: $log)"

case "$second" in
    --bot) "$build/game" --bot & players+=($!) ;;
    window) "$build/game" & players+=($!) ;;
esac
"$build/game"

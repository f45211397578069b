#!/bin/bash
# How much processor an idle arena game takes: the arena's server and one game connected to
# it with nobody at the keys, on a private X server; the game's processor time over a
# stretch of its run, as a share of one core; then the same game while no server answers,
# and while its server's name does not resolve.
# Usage: run.sh BUILD_DIR [ARENA_DIR [SECONDS]]
set -euo pipefail

build=$(cd "${1:?usage: run.sh BUILD_DIR [ARENA_DIR [SECONDS]]}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
arena=$(cd "${2:-$here/../../examples/arena}" && pwd)
seconds=${3:-10}
work=$(mktemp -d)
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT

cp -r "$arena" "$work/arena"
port=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
echo "return $port;" >"$work/arena/port.fe"

Xvfb -noreset -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
until [ -s "$work/display" ]; do sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")" SDL_AUDIODRIVER=dummy

# Processor seconds (user and system) of a process so far.
cpu() {
    awk -v tick="$(getconf CLK_TCK)" '{ print ($14 + $15) / tick }' "/proc/$1/stat"
}

# Prints the share of one core that the processes given took over the measured stretch,
# after three seconds to start and connect: "label pid" pairs.
measure() {
    local title=$1
    shift
    local -a labels=() ids=() before=()
    while [ $# -gt 0 ]; do labels+=("$1"); ids+=("$2"); shift 2; done
    sleep 3
    local start end i
    for i in "${!ids[@]}"; do before[$i]=$(cpu "${ids[$i]}"); done
    start=$(date +%s.%N)
    sleep "$seconds"
    end=$(date +%s.%N)
    echo "$title, $seconds s:"
    for i in "${!ids[@]}"; do
        awk -v label="${labels[$i]}" -v c0="${before[$i]}" -v c1="$(cpu "${ids[$i]}")" -v t0="$start" -v t1="$end" \
            'BEGIN { printf "  %-7s %5.1f%% of one core\n", label ":", 100 * (c1 - c0) / (t1 - t0) }'
    done
}

echo "arena: $arena"
(cd "$work/arena" && SDL_VIDEODRIVER=dummy exec "$build/server" >/dev/null 2>&1) &
server=$!
pids+=($server)
(cd "$work/arena" && exec "$build/game" 127.0.0.1 "$port" >/dev/null 2>&1) &
game=$!
pids+=($game)
measure "connected, nobody playing" game "$game" server "$server"
kill "$game" "$server"
wait "$game" "$server" 2>/dev/null || true

# The same game where no server answers: it waits and tries again.
(cd "$work/arena" && exec "$build/game" 127.0.0.1 "$port" >/dev/null 2>&1) &
game=$!
pids+=($game)
measure "no server up, retrying" game "$game"
kill "$game"
wait "$game" 2>/dev/null || true

# And where the server's name does not resolve, so there is no network to wait on.
(cd "$work/arena" && exec "$build/game" no-such-host.invalid "$port" >/dev/null 2>&1) &
game=$!
pids+=($game)
measure "a host name that does not resolve" game "$game"

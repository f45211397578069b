#!/usr/bin/env python3
"""The server program under hostile peers on 127.0.0.1, one build beside another.

Usage: run.py memory BUILD [BUILD...]
       run.py handshake BUILD [BUILD...]

memory: 32 raw peers (tests/robustness/stalled.py), the server's every slot, each start a
        message claiming 32 MiB, one byte in each of its 4 KiB pages, and one claiming
        60000 bytes, and finish neither. Prints the server's resident memory at rest, the
        most while the peers hold on, at the end, and what stalled.py saw.
handshake: tests/robustness/handshake_flood.py sends 5000 connection requests a second
        from 1000 source addresses for FLOOD_SECONDS, never followed up; a real player
        (the built `game` running tests/robustness/scripts/swamped_game.fe, which tries
        again as a game does) joins every JOIN_EVERY seconds. Prints how long the players
        took to get in (the server's welcome), one who joined before the flood, and the
        server's processor time over the flood as a share of one core.

Each BUILD is a folder holding a built `server` (and `game`); the builds take turns, TURNS times, and
each figure is the median over the turns.
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROBUSTNESS = os.path.join(HERE, "..", "..", "tests", "robustness")
sys.path.insert(0, ROBUSTNESS)
import harness  # noqa: E402

TURNS = 3
STALLED_PEERS = 32
STALLED_SECONDS = 20
FLOOD_SECONDS = 25
JOIN_EVERY = 2.5


def start_server(build, folder):
    port = harness.free_udp_port()
    with open(os.path.join(HERE, "flood_server.fe")) as f:
        text = f.read().replace("@PORT@", str(port))
    with open(os.path.join(folder, "finalserver.fe"), "w") as f:
        f.write(text)
    env = dict(os.environ)
    env.update(harness.QUIET_SDL)
    server = subprocess.Popen([os.path.join(build, "server")], cwd=folder, env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not harness.udp_port_bound(port):
        if server.poll() is not None or time.monotonic() > deadline:
            sys.exit("the server of %s never listened" % build)
        time.sleep(0.01)
    return server, port


def stop(server):
    server.send_signal(signal.SIGTERM)
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def memory_turn(build):
    with tempfile.TemporaryDirectory() as folder:
        server, port = start_server(build, folder)
        time.sleep(0.5)
        resting = harness.rss_kb(server.pid)
        attack = subprocess.Popen([sys.executable, os.path.join(ROBUSTNESS, "stalled.py"), str(port),
                                   str(STALLED_PEERS), str(STALLED_SECONDS)], stdout=subprocess.PIPE, text=True)
        most = resting
        while attack.poll() is None:
            most = max(most, harness.rss_kb(server.pid) or 0)
            time.sleep(0.1)
        seen = attack.communicate()[0].strip()
        end = harness.rss_kb(server.pid)
        stop(server)
    return resting, most, end, seen.split(": ", 1)[-1]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def join(build, folder, port):
    """Starts a player; its process, which prints how long it took to get in."""
    env = dict(os.environ)
    env.update(harness.QUIET_SDL)
    return subprocess.Popen([os.path.join(build, "game"), str(port)], cwd=folder, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)


def joined_after(player):
    """Milliseconds the player took to get in, or None if it never did."""
    words = player.communicate(timeout=60)[0].split()
    return int(words[3]) if len(words) > 3 and words[1] == "in" else None


def handshake_turn(build):
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(os.path.join(ROBUSTNESS, "scripts", "swamped_game.fe"), os.path.join(folder, "finalgame.fe"))
        shutil.copy(harness.NETTEST, folder)
        server, port = start_server(build, folder)
        quiet = joined_after(join(build, folder, port))
        attack = subprocess.Popen([sys.executable, os.path.join(ROBUSTNESS, "handshake_flood.py"), str(port),
                                   str(FLOOD_SECONDS)], stdout=subprocess.DEVNULL)
        started, used = time.monotonic(), cpu_seconds(server.pid)
        players = []
        while time.monotonic() < started + FLOOD_SECONDS - JOIN_EVERY:
            time.sleep(JOIN_EVERY)
            players.append(join(build, folder, port))
        attack.wait()
        share = (cpu_seconds(server.pid) - used) / (time.monotonic() - started)
        times = [joined_after(player) for player in players]
        stop(server)
    return quiet, times, share


def handshake(builds):
    turns = {build: [] for build in builds}
    for turn in range(TURNS):
        for build in builds[turn % len(builds):] + builds[:turn % len(builds)]:
            turns[build].append(handshake_turn(build))
    print("%-40s %8s %28s %14s" % ("join, ms (all %d turns)" % TURNS, "quiet", "during the flood: median, most",
                                    "server CPU"))
    for build in builds:
        rows = turns[build]
        joins = [t if t is not None else float("inf") for row in rows for t in row[1]]
        print("%-40s %8d %14.0f %13.0f %13.0f%%" % (build[-40:], statistics.median(row[0] for row in rows),
                                                   statistics.median(joins), max(joins),
                                                   100 * statistics.median(row[2] for row in rows)))


def memory(builds):
    turns = {build: [] for build in builds}
    for turn in range(TURNS):
        for build in builds[turn % len(builds):] + builds[:turn % len(builds)]:
            turns[build].append(memory_turn(build))
    print("%-40s %10s %10s %10s  %s" % ("server RSS, MiB (median of %d)" % TURNS, "at rest", "most", "at the end",
                                         "32 stalled peers"))
    for build in builds:
        rows = turns[build]
        figures = [statistics.median(row[i] for row in rows) / 1024 for i in range(3)]
        print("%-40s %10.1f %10.1f %10.1f  %s" % (build[-40:], *figures, rows[-1][3]))


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("memory", "handshake"):
        sys.exit(__doc__)
    builds = [os.path.abspath(build) for build in sys.argv[2:]]
    memory(builds) if sys.argv[1] == "memory" else handshake(builds)


if __name__ == "__main__":
    main()

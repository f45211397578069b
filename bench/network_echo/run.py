#!/usr/bin/env python3
"""Echo over ENet on loopback: the script pair (real server and game programs) against the
same echo written straight in C, measured one after the other in one run.

Usage: run.py BUILD_DIR [MILLIS]
BUILD_DIR holds the built game and server programs; each measurement lasts MILLIS
(default 2000) milliseconds. Prints round trips per second with a small payload, bytes per
second with a 64 KB payload, and how many times the C pair's figure is the script pair's.
The two pairs run back to back, TURNS times, the one that goes first changing each turn;
each turn gives a ratio, and the figures printed are the medians over the turns, with the
range of the ratios beside them, so that a passing load on the machine or a lucky turn of
either pair does not decide the result.
"""
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
QUIET_SDL = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}
SMALL, LARGE = 32, 65536
TURNS = 7


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("", 0))
        return s.getsockname()[1]


def wait_bound(port, server):
    while server.poll() is None:
        with open("/proc/net/udp") as table:
            next(table)
            if any(line.split()[1].endswith(":%04X" % port) for line in table):
                return
        time.sleep(0.01)
    sys.exit("the echo server stopped before it listened")


def measure(server_cmd, client_cmd, folder, port):
    """Runs one echo pair; returns (round trips, payload bytes, milliseconds)."""
    env = dict(os.environ)
    env.update(QUIET_SDL)
    server = subprocess.Popen(server_cmd, cwd=folder, env=env, stdout=subprocess.DEVNULL)
    try:
        wait_bound(port, server)
        out = subprocess.run(client_cmd, cwd=folder, env=env, stdout=subprocess.PIPE,
                             check=True, timeout=60).stdout.decode()
        server.wait(timeout=10)
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
    rounds, payload, millis = (int(x) for x in out.split()[-3:])
    return rounds, payload, millis


def c_pair(echo, folder, size, millis):
    port = free_udp_port()
    return measure([echo, "server", str(port)],
                   [echo, "client", str(port), str(size), str(millis)], folder, port)


def script_pair(build, folder, size, millis):
    port = free_udp_port()
    with open(os.path.join(HERE, "echo_server.fe")) as f:
        text = f.read().replace("@PORT@", str(port))
    with open(os.path.join(folder, "finalserver.fe"), "w") as f:
        f.write(text)
    shutil.copy(os.path.join(HERE, "echo_game.fe"), os.path.join(folder, "finalgame.fe"))
    return measure([os.path.join(build, "server")],
                   [os.path.join(build, "game"), str(port), str(size), str(millis)], folder, port)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    millis = int(sys.argv[2]) if len(sys.argv) == 3 else 2000
    with tempfile.TemporaryDirectory() as folder:
        echo = os.path.join(folder, "echo")
        subprocess.run(["cc", "-O2", os.path.join(HERE, "echo.c"), "-o", echo, "-lenet"], check=True)
        rows = []
        for label, size, pick in (("round trips/s, %d B" % SMALL, SMALL, 0),
                                  ("bytes/s, %d B" % LARGE, LARGE, 1)):
            rates = ([], [])
            for turn in range(TURNS):
                pairs = [lambda: c_pair(echo, folder, size, millis),
                         lambda: script_pair(build, folder, size, millis)]
                order = (0, 1) if turn % 2 == 0 else (1, 0)
                for i in order:
                    run = pairs[i]()
                    # Each payload byte goes out and comes back.
                    rates[i].append((run[0] if pick == 0 else 2 * run[1]) * 1000.0 / run[2])
            ratios = [c / script for c, script in zip(*rates)]
            rows.append((label, statistics.median(rates[0]), statistics.median(rates[1]),
                         statistics.median(ratios), min(ratios), max(ratios)))
    print("%-22s %14s %14s %9s  %s" % ("", "C pair", "script pair", "C/script", "range over %d turns" % TURNS))
    for label, c_rate, script_rate, ratio, low, high in rows:
        print("%-22s %14.0f %14.0f %9.3f  %.3f to %.3f" % (label, c_rate, script_rate, ratio, low, high))


if __name__ == "__main__":
    main()

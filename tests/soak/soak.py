#!/usr/bin/env python3
"""Long runs of the real programs, watching their resident memory. Not part of ctest.

    soak.py network BUILD [--minutes M] [--clients N] [--rate R]
    soak.py frame BUILD [--minutes M]

network: `server` echoes for N game processes (default 4), each one client sending R
         messages a second (default 60) for M minutes (default 10) and checking every echo.
frame:   `game` runs a frame loop for M minutes on a private Xvfb.
The watched process's RSS is sampled every 10 s. After the warm-up (the first minute, or
the first sixth of shorter runs) the largest sample may exceed the first by less than 5%.
Exits 1 when it does not, or when a message was lost or the programs misbehaved.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "robustness"))
import harness  # noqa: E402

SAMPLE_SECONDS = 10
GOAL_PERCENT = 5.0
SPRITE = os.path.join(HERE, "..", "..", "examples", "arena", "assets", "ship_red.png")


def watch(program, seconds, label):
    """RSS samples of program every SAMPLE_SECONDS while it runs, at most seconds long."""
    samples = []
    start = time.monotonic()
    while program.process.poll() is None and time.monotonic() < start + seconds:
        rss = harness.rss_kb(program.process.pid)
        if rss is not None:
            samples.append((time.monotonic() - start, rss))
            print("%s t=%4.0f s  RSS %6d KiB" % (label, samples[-1][0], rss), flush=True)
        time.sleep(max(0.0, start + len(samples) * SAMPLE_SECONDS - time.monotonic()))
    return samples


def growth(samples, seconds, label):
    """Prints the figures; True when memory stayed flat after the warm-up."""
    warm_up = min(60.0, seconds / 6)
    later = [rss for t, rss in samples if t >= warm_up]
    if len(later) < 2:
        print("%s: too few samples after the warm-up" % label)
        return False
    percent = 100.0 * (max(later) - later[0]) / later[0]
    print("%s: RSS %d KiB after the warm-up (%.0f s), %d KiB at the end, largest %d KiB: "
          "growth %.2f%% (goal under %.0f%%)"
          % (label, later[0], warm_up, later[-1], max(later), percent, GOAL_PERCENT))
    return percent < GOAL_PERCENT


def network(args):
    names = [chr(ord("a") + i) for i in range(args.clients)]
    millis = int(args.minutes * 60000)
    ok = True
    with tempfile.TemporaryDirectory() as folder:
        port = harness.free_udp_port()
        harness.prepare(folder, "echo_server.fe", "echo_game.fe",
                        {"PORT": port, "CLIENTS": len(names), "SECONDS": millis // 1000 + 120,
                         "LONGEST": 300})
        ends_by = time.monotonic() + millis / 1000 + 180
        server = harness.Program(os.path.join(args.build, "server"), folder, [], "server")
        if not harness.wait_listening(server, port, ends_by):
            sys.exit("the server never listened")
        clients = [harness.Program(os.path.join(args.build, "game"), folder,
                                   [str(port), name, str(millis), str(args.rate)], "game " + name)
                   for name in names]
        samples = watch(server, millis / 1000 + 60, "server")
        for program in clients + [server]:
            ok = program.finish(ends_by) and ok
            for line in program.lines:
                print("%s: %s" % (program.name, line))
            if program.stderr():
                print("%s wrote on standard error:\n%s" % (program.name, program.stderr()))
                ok = False
        for client in clients:
            summary = re.fullmatch(r"\w+: sent (\d+), echoed (\d+), all in order and intact: true, "
                                   r"finished: true, connection lost: false", client.lines[-1] if client.lines else "")
            delivered = summary is not None and summary.group(1) == summary.group(2) != "0"
            print("%s: every message delivered: %s" % (client.name, delivered))
            ok = ok and delivered
    return growth(samples, millis / 1000, "server") and ok


def read(path):
    with open(path) as f:
        return f.read().strip()


def frame(args):
    millis = int(args.minutes * 60000)
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(os.path.join(HERE, "scripts", "frame_game.fe"), os.path.join(folder, "finalgame.fe"))
        shutil.copy(SPRITE, os.path.join(folder, "sprite.png"))
        display_file = os.path.join(folder, "display")
        with open(display_file, "w") as out:
            xvfb = subprocess.Popen(["Xvfb", "-noreset", "-displayfd", "1", "-screen", "0", "1024x768x24",
                                     "-nolisten", "tcp"], stdout=out, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 20
            while not read(display_file) and time.monotonic() < deadline:
                time.sleep(0.1)
            display = ":" + read(display_file)
            game = harness.Program(os.path.join(args.build, "game"), folder, [str(millis)], "game",
                                   env={"DISPLAY": display, "SDL_VIDEODRIVER": "x11",
                                        "SDL_AUDIODRIVER": "dummy"})
            samples = watch(game, millis / 1000 + 60, "game")
            ok = game.finish(time.monotonic() + 60)
        finally:
            xvfb.kill()
            xvfb.wait()
        for line in game.lines:
            print("game: %s" % line)
        if game.stderr():
            print("game wrote on standard error:\n%s" % game.stderr())
            ok = False
    return growth(samples, millis / 1000, "game") and ok and bool(game.lines)


def main():
    parser = argparse.ArgumentParser(description="Long runs of server and game, watching their memory.")
    parser.add_argument("kind", choices=["network", "frame"])
    parser.add_argument("build", help="the folder holding the built game and server")
    parser.add_argument("--minutes", type=float, default=10.0)
    parser.add_argument("--clients", type=int, default=4)
    parser.add_argument("--rate", type=float, default=60.0, help="messages per second per client")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    ok = network(args) if args.kind == "network" else frame(args)
    print("%s soak: %s" % (args.kind, "passed" if ok else "failed"))
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""How long an author waits to see a saved script run: from the save to the new script's
first frame under `game --watch`, side by side with quitting and starting the game again.

Usage: python3 bench/reload/run.py BUILD [SAVES]

Under a private Xvfb, for two games: a small one (a window and one rectangle a frame) and
a copy of the arena demo connected to its own server. Each is saved SAVES times (default
10), a second apart, with a line changed that makes the script print when it has shown its
first frame; the time from the end of the write to that line is taken, and for the arena
also to its first frame of play, once it has joined its server again, and to the program's
line that the old run is over and the script starts again. Beside each, the game
is started SAVES times afresh (the same script, a new process each time, as an author
without --watch quits and starts again) and timed from the start to the same lines. It
prints the median, the fastest and the slowest of each, in milliseconds.
"""
import os
import queue
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests"))
sys.path.insert(0, os.path.join(ROOT, "tests", "game"))
import ports  # noqa: E402
from arena import start_display  # noqa: E402

DEADLINE = 30

SMALL = '''number frames = 0;
object e;
Engine.setScreen(640, 480, 0);
while (true) {
    e = Engine.nextEvent();
    if (e != null and e.type == Engine.EVENT_QUIT)
        return;
    Engine.clearScreen();
    Engine.drawRectangle(100, 100, 200, 150, 200, 40, 40);
    Engine.updateScreen();
    if (frames == 0)
        Engine.printLine("first frame TAG");
    frames++;
    Engine.delay(15);
}
'''


class Lines:
    """The lines a stream gives, each with the time it arrived."""

    def __init__(self, stream):
        self.queue = queue.Queue()
        threading.Thread(target=self.read, args=(stream,), daemon=True).start()

    def read(self, stream):
        for line in iter(stream.readline, b""):
            self.queue.put((time.monotonic(), line.decode(errors="replace").rstrip("\n")))

    def wait(self, pattern):
        """The time the next line matching pattern arrived, or None after the deadline."""
        end = time.monotonic() + DEADLINE
        while time.monotonic() < end:
            try:
                at, line = self.queue.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                break
            if re.search(pattern, line):
                return at
        return None


def arena_copy(scratch, port):
    """The arena in a folder of its own, on port, its game marked to print its first frame
    and its first frame of play."""
    folder = os.path.join(scratch, "arena")
    shutil.copytree(os.path.join(ROOT, "examples", "arena"), folder)
    with open(os.path.join(folder, "port.fe"), "w") as f:
        f.write(f"return {port};\n")
    path = os.path.join(folder, "finalgame.fe")
    with open(path) as f:
        source = f.read()
    source = source.replace("number played = 0;\n", "number played = 0;\nnumber marked = 0;\n", 1)
    source = source.replace("    Game.draw(now);\n", '''    Game.draw(now);
    if (marked == 0) {
        Engine.printLine("first frame TAG");
        marked = 1;
    }
    if (marked == 1 and Game.connected and Game.match.states > 0) {
        Engine.printLine("playing TAG");
        marked = 2;
    }
''', 1)
    if "first frame TAG" not in source:
        sys.exit("the arena's finalgame.fe no longer has the lines this benchmark marks")
    return folder, source


def save(folder, source, tag):
    with open(os.path.join(folder, "finalgame.fe"), "w") as f:
        f.write(source.replace("TAG", tag))
    return time.monotonic()


def take(lines, patterns, since, times):
    """Adds to times, under each name of patterns, the milliseconds from since to the line
    matching its pattern."""
    for name, pattern in patterns.items():
        at = lines.wait(pattern)
        if at is None:
            sys.exit(f"no line matching {pattern!r}")
        times[name].append((at - since) * 1000)


def reloads(game, folder, source, env, saves, marks, args):
    """For each mark, the times from each save to the marked line; under "restart", to the
    program's line that it starts the script again (the old run is over by then)."""
    save(folder, source, "start")
    process = subprocess.Popen([game, "--watch", *args], cwd=folder, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    out = Lines(process.stdout)
    said = Lines(process.stderr)
    times = {mark: [] for mark in ["restart", *marks]}
    try:
        for mark in marks:
            if out.wait(f"^{mark} start$") is None:
                sys.exit(f"no '{mark}' from the first run")
        for i in range(saves):
            # A second and a random part of a frame: a save comes at any point of a frame.
            time.sleep(1 + random.random() / 30)
            saved = save(folder, source, f"save{i}")
            take(said, {"restart": "starts again"}, saved, times)
            take(out, {mark: f"^{mark} save{i}$" for mark in marks}, saved, times)
    finally:
        process.terminate()
        process.wait()
    return times


def restarts(game, folder, source, env, saves, marks, args):
    """For each mark, the times from each start of a new game to the marked line."""
    times = {mark: [] for mark in marks}
    for i in range(saves):
        save(folder, source, f"start{i}")
        started = time.monotonic()
        process = subprocess.Popen([game, *args], cwd=folder, env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        try:
            take(Lines(process.stdout), {mark: f"^{mark} start{i}$" for mark in marks}, started, times)
        finally:
            process.terminate()
            process.wait()
        time.sleep(0.5)
    return times


def row(label, figures):
    return (f"| {label} | {statistics.median(figures):.0f} | {min(figures):.0f} | {max(figures):.0f} |")


def main():
    build = os.path.abspath(sys.argv[1])
    saves = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    game, server = os.path.join(build, "game"), os.path.join(build, "server")
    xvfb, display = start_display()
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy", GAME_ERROR_SCREEN="0")
    env.pop("SDL_VIDEODRIVER", None)
    scratch = tempfile.mkdtemp(prefix="bench-reload-")
    host = None
    try:
        small = os.path.join(scratch, "small")
        os.mkdir(small)
        port = ports.free_port()
        arena, arena_source = arena_copy(scratch, port)
        host = subprocess.Popen([server], cwd=arena, env=dict(env, SDL_VIDEODRIVER="dummy"),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
        cases = [("small game", small, SMALL, ["first frame"], []),
                 ("arena", arena, arena_source, ["first frame", "playing"], ["127.0.0.1", str(port)])]
        print(f"{saves} saves and {saves} starts each; milliseconds\n")
        print("| what | median | fastest | slowest |")
        print("|---|---|---|---|")
        for name, folder, source, marks, args in cases:
            watched = reloads(game, folder, source, env, saves, marks, args)
            started = restarts(game, folder, source, env, saves, marks, args)
            print(row(f"{name}: save to the old run's end, --watch", watched["restart"]))
            for mark in marks:
                shown = "first frame" if mark == "first frame" else "first frame of play"
                print(row(f"{name}: save to {shown}, --watch", watched[mark]))
                print(row(f"{name}: start to {shown}, a new game", started[mark]))
    finally:
        if host is not None:
            host.terminate()
            host.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()

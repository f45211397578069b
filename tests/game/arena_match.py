#!/usr/bin/env python3
"""A match of the arena demo: its server and two `game --bot` players on 127.0.0.1.

Usage: arena_match.py GAME SERVER ARENA_FOLDER

The arena folder is copied to a scratch folder with a port.fe naming a free UDP port. Under
a private Xvfb, player A plays a fixed number of frames while player B plays on; a
screenshot of a game window is taken mid-match. Afterwards B is killed, and the server must
report that it dropped B's player. Every wait has a deadline, so a hung program fails the
test instead of stalling it.
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

FRAMES = 1200
DEADLINE = 90          # seconds any one awaited line may take
failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Program:
    """A program started in the scratch folder, its standard output kept in a file."""

    def __init__(self, name, argv, folder, env):
        self.name = name
        self.out_path = os.path.join(folder, name + ".out")
        self.err_path = os.path.join(folder, name + ".err")
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.process = subprocess.Popen(["stdbuf", "-oL"] + argv, cwd=folder, env=env,
                                            stdout=out, stderr=err)

    def lines(self):
        with open(self.out_path) as f:
            return f.read().splitlines()

    def wait_for(self, pattern):
        """The first output line matching pattern, or None once the deadline passes."""
        end = time.monotonic() + DEADLINE
        while time.monotonic() < end:
            for line in self.lines():
                if re.search(pattern, line):
                    return line
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        for line in self.lines():
            if re.search(pattern, line):
                return line
        print(f"--- {self.name} printed:\n" + "\n".join(self.lines()))
        with open(self.err_path) as f:
            print(f"--- {self.name} errors:\n" + f.read())
        return None

    def stop(self, how=signal.SIGKILL):
        if self.process.poll() is None:
            self.process.send_signal(how)
        try:
            self.process.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def start_display(folder):
    """Xvfb on a display number of its own choosing, so tests may run side by side."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        display = f.readline().strip()
    return xvfb, ":" + display


def game_window(env):
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", "^game$"],
                               env=env, capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.1)
    return None


def pixels(png):
    """The RGB triples of a picture, through ImageMagick's plain PPM."""
    ppm = subprocess.run(["convert", png, "-depth", "8", "-compress", "none", "ppm:-"],
                         capture_output=True, check=True).stdout.split()
    values = [int(v) for v in ppm[4:]]
    return [tuple(values[i:i + 3]) for i in range(0, len(values), 3)]


def near(colour, target, slack=24):
    return all(abs(a - b) <= slack for a, b in zip(colour, target))


def check_screenshot(env, folder):
    window = game_window(env)
    check(window is not None, "a game window is on the display")
    if window is None:
        return
    # Two windows overlap on a display without a window manager, and the pixels of a covered
    # window are not kept; so the screen is captured and cut to the window's rectangle.
    where = dict(line.split("=") for line in subprocess.run(
        ["xdotool", "getwindowgeometry", "--shell", window], env=env, capture_output=True,
        text=True, check=True).stdout.split())
    shot = os.path.join(folder, "screenshot.png")
    subprocess.run(["import", "-window", "root", "-crop",
                    f"{where['WIDTH']}x{where['HEIGHT']}+{where['X']}+{where['Y']}", "+repage", shot],
                   env=env, check=True)
    seen = pixels(shot)
    check(len(set(seen)) > 20, "the screenshot is not blank")
    # The flat colours inside the sprites of make_assets.sh: two ship bodies and the coin.
    for name, rgb in (("red ship", (224, 72, 72)), ("blue ship", (72, 120, 232)),
                      ("coin", (240, 176, 32))):
        check(sum(1 for p in seen if near(p, rgb)) >= 8, f"the screenshot shows the {name}")


def main():
    game, server_program, arena = (os.path.abspath(a) for a in sys.argv[1:4])
    scratch = tempfile.mkdtemp(prefix="arena-match-")
    folder = os.path.join(scratch, "arena")
    shutil.copytree(arena, folder)
    port = free_udp_port()
    with open(os.path.join(folder, "port.fe"), "w") as f:
        f.write(f"return {port};\n")

    xvfb, display = start_display(folder)
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
    programs = []
    try:
        server = Program("server", [server_program], folder, dict(env, SDL_VIDEODRIVER="dummy"))
        programs.append(server)
        check(server.wait_for(f"^arena server: listening on port {port}$") is not None,
              "the server listens on the free port")
        a = Program("a", [game, "127.0.0.1", str(port), "--bot", "--frames", str(FRAMES)],
                    folder, env)
        programs.append(a)
        check(a.wait_for("^arena: first state received$") is not None, "A connected and got a state")
        b = Program("b", [game, "127.0.0.1", str(port), "--bot"], folder, env)
        programs.append(b)
        check(b.wait_for("^arena: first state received$") is not None, "B connected and got a state")
        slot_b = b.wait_for(r"^arena: playing as player \d$")
        check(slot_b is not None, "B was given a player")

        check_screenshot(env, folder)

        done = a.wait_for(r"^arena: left after \d+ frames of play")
        check(done is not None and done.startswith(f"arena: left after {FRAMES} frames of play"),
              f"A played {FRAMES} frames and left")
        check(a.wait_for(r"^arena: score [1-9]") is not None, "A scored")
        check(b.wait_for(r"^arena: score [1-9]") is not None, "B scored")
        joined = [l for l in server.lines() if re.fullmatch(r"arena server: player \d joined", l)]
        check(len(joined) == 2, "the server seated both players")

        b.stop(signal.SIGKILL)
        if slot_b is not None:
            player = slot_b.split()[-1]
            check(server.wait_for(f"^arena server: player {player} left \\(connection lost\\)$")
                  is not None, "the server dropped the killed player")
        server.stop(signal.SIGTERM)
        with open(server.err_path) as f:
            said = f.read()
        check(server.process.returncode == 0 and
              re.fullmatch(r"server: stopped on SIGTERM, \d+ peers? disconnected\n", said),
              "the server stops on TERM and says so")
        with open(a.err_path) as f:
            check(f.read() == "", "A wrote nothing on standard error")
    finally:
        for p in programs:
            p.stop()
        xvfb.kill()
        xvfb.wait()
    if failures:
        print(f"{len(failures)} check(s) failed; files kept in {scratch}")
        return 1
    shutil.rmtree(scratch)
    return 0


if __name__ == "__main__":
    sys.exit(main())

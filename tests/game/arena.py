"""What the arena's tests share: checks, a scratch copy of the arena, the real programs
started in it with their output kept in files, a private X server, and readers of what the
game windows show (their titles, places, pixels and the text of the bitmap font).

Every wait has a deadline, so a hung program fails a test instead of stalling it.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import ports  # noqa: E402
from checks import check, failures  # noqa: E402,F401

DEADLINE = 90          # seconds any one awaited line may take


def finish(scratch):
    """The test's exit status: 1 after a failed check, keeping the scratch folder to look
    at, else 0, the folder removed."""
    if failures:
        print(f"{len(failures)} check(s) failed; files kept in {scratch}")
        return 1
    shutil.rmtree(scratch)
    return 0


def free_udp_port():
    return ports.free_port()


def scratch_arena(arena, prefix, port=None):
    """A copy of the arena folder in a new scratch folder, with a port.fe naming port."""
    scratch = tempfile.mkdtemp(prefix=prefix)
    folder = os.path.join(scratch, "arena")
    shutil.copytree(arena, folder)
    if port is not None:
        with open(os.path.join(folder, "port.fe"), "w") as f:
            f.write(f"return {port};\n")
    return scratch, folder


class Program:
    """A program started in a folder, its standard output and error kept in files."""

    def __init__(self, name, argv, folder, env):
        self.name = name
        self.out_path = os.path.join(folder, name + ".out")
        self.err_path = os.path.join(folder, name + ".err")
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.process = subprocess.Popen(argv, cwd=folder, env=env, stdout=out, stderr=err)

    def lines(self):
        with open(self.out_path, errors="replace") as f:
            return f.read().splitlines()

    def errors(self):
        with open(self.err_path, errors="replace") as f:
            return f.read()

    def find(self, pattern, after=0):
        for line in self.lines()[after:]:
            if re.search(pattern, line):
                return line
        return None

    def wait_for(self, pattern, deadline=DEADLINE, quiet=False, after=0):
        """The first output line matching pattern (of those after the first `after` lines),
        or None once the deadline passes."""
        end = time.monotonic() + deadline
        while time.monotonic() < end:
            found = self.find(pattern, after)
            if found is not None or self.process.poll() is not None:
                break
            time.sleep(0.05)
        found = self.find(pattern, after)
        if found is None and not quiet:
            self.show()
        return found

    def show(self):
        print(f"--- {self.name} printed:\n" + "\n".join(self.lines()))
        print(f"--- {self.name} errors:\n" + self.errors())

    def wait(self, deadline=DEADLINE):
        """The exit status once the program ends, or None if it is still running then."""
        try:
            return self.process.wait(timeout=deadline)
        except subprocess.TimeoutExpired:
            return None

    def stop(self, how=signal.SIGKILL):
        if self.process.poll() is None:
            self.process.send_signal(how)
        if self.wait() is None:
            self.process.kill()
            self.process.wait()


def start_display():
    """Xvfb on a display number of its own choosing, so tests may run side by side."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-noreset", "-displayfd", str(write_end), "-screen", "0", "1600x900x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        display = f.readline().strip()
    return xvfb, ":" + display


def on_display(run):
    """Calls run(env) with a private Xvfb, env being this process's environment with its
    DISPLAY, SDL's dummy audio driver, and no video driver or GAME_ERROR_SCREEN of the
    caller's; then the test's exit status: 1 after a failed check, else 0."""
    xvfb, display = start_display()
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
    env.pop("SDL_VIDEODRIVER", None)
    env.pop("GAME_ERROR_SCREEN", None)
    try:
        run(env)
    finally:
        xvfb.terminate()
        xvfb.wait()
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True).stdout


def game_windows(env, count=1, deadline=DEADLINE):
    """The ids of the game windows once at least count are on the display, or []."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        found = xdotool(env, "search", "--onlyvisible", "--classname", "^game$").split()
        if len(found) >= count:
            return found
        time.sleep(0.1)
    return []


def game_window(env):
    found = game_windows(env)
    return found[0] if found else None


def window_title(env, window):
    return xdotool(env, "getwindowname", window).strip()


def window_titles(env, count, pattern="player"):
    """The titles of the game windows, sorted, once count of them match pattern."""
    end = time.monotonic() + DEADLINE
    titles = []
    while time.monotonic() < end:
        titles = sorted(window_title(env, w) for w in game_windows(env, count))
        if sum(1 for t in titles if re.search(pattern, t)) >= count:
            break
        time.sleep(0.1)
    return titles


def window_geometry(env, window):
    """The window's X, Y, WIDTH and HEIGHT on the screen."""
    return {k: int(v) for k, v in (line.split("=") for line in xdotool(
        env, "getwindowgeometry", "--shell", window).split()) if k in ("X", "Y", "WIDTH", "HEIGHT")}


def screenshot(env, window, path):
    """The window's pixels as rows of RGB triples. Windows may overlap on a display without
    a window manager, and a covered window's pixels are not kept, so the screen is captured
    and cut to the window's rectangle."""
    where = window_geometry(env, window)
    subprocess.run(["import", "-window", "root", "-crop",
                    f"{where['WIDTH']}x{where['HEIGHT']}+{where['X']}+{where['Y']}", "+repage", path],
                   env=env, check=True)
    return picture(path)


def picture(path):
    """The RGB triples of a picture, row by row, through ImageMagick's plain PPM."""
    ppm = subprocess.run(["convert", path, "-depth", "8", "-compress", "none", "ppm:-"],
                         capture_output=True, check=True).stdout.split()
    width, height = int(ppm[1]), int(ppm[2])
    values = [int(v) for v in ppm[4:]]
    flat = [tuple(values[i:i + 3]) for i in range(0, len(values), 3)]
    return [flat[y * width:(y + 1) * width] for y in range(height)]


class Font:
    """Reads text that the arena drew with its bitmap font (view.fe): 8 x 14 cells of
    assets/font.png, black being see-through."""

    GLYPHS = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ:.-/()!?,"
    WIDTH, HEIGHT = 8, 14

    def __init__(self, arena):
        rows = picture(os.path.join(arena, "assets", "font.png"))
        self.shapes = {self.shape(rows, i * self.WIDTH, 0, lambda p: p != (0, 0, 0)): c
                       for i, c in enumerate(self.GLYPHS)}

    def shape(self, rows, x, y, inked):
        return tuple(tuple(inked(rows[y + j][x + i]) for i in range(self.WIDTH)) for j in range(self.HEIGHT))

    def read(self, rows, x, y, length, background):
        """The characters of a line drawn from (x, y) over a flat background; "#" where a
        cell shows no glyph of the font."""
        return "".join(self.shapes.get(self.shape(rows, x + i * self.WIDTH, y, lambda p: p != background), "#")
                       for i in range(length))

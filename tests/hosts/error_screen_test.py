#!/usr/bin/env python3
"""The game's error screen, in a real window under a private Xvfb, read back pixel by pixel.

Usage: error_screen_test.py CASE GAME CLOSE_WINDOW

raised:   a script that opened a 640 x 480 window raises an error with a long message
          three calls deep: the window shows a title band, the message wrapped within the
          margins (its continuations indented), a free row, the backtrace in a dimmer
          colour one line a frame, and a hint at the bottom; it stays until Escape, and
          the program then exits with 2, having printed on standard error the report it
          prints without the screen.
compile:  a script that does not compile, and so opened no window: one of 640 x 480 opens
          for the error and stays until it is closed; the program then exits with 1.
own:      a script that opened an 800 x 600 window raises: the error is shown in that
          same window, at its size.
off:      GAME_ERROR_SCREEN=0 or --no-error-screen: the program exits by itself at once,
          with the same statuses, the report on standard error only.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "game"))
from arena import (DEADLINE, Program, check, game_window, game_windows, on_display, screenshot,  # noqa: E402
                   window_geometry, xdotool)

BAND = (160, 32, 32)
BACKGROUND = (24, 24, 32)
MARGIN = 16
INDENT = 16

LONG_MESSAGE = " ".join(f"word{i}" for i in range(48))

RAISES = '''function inner() {
    raise new Error("%s");
}
function outer() {
    inner();
}
Engine.setScreen(WIDTH, HEIGHT, 0);
Engine.clearScreen();
Engine.updateScreen();
Engine.printLine("opened");
while (Engine.nextEvent() == null)
    Engine.delay(10);
outer();
''' % LONG_MESSAGE

DOES_NOT_COMPILE = '''Engine.printLine("the body ran");
this is not ferite;
'''


def script(text, width=640, height=480):
    return text.replace("WIDTH", str(width)).replace("HEIGHT", str(height))


class Game(Program):
    def __init__(self, game, source, env, args=()):
        self.folder = tempfile.mkdtemp(prefix="error-screen-")
        with open(os.path.join(self.folder, "finalgame.fe"), "w") as f:
            f.write(source)
        super().__init__("game", [game, *args], self.folder, env)


def shows_error(env, window, path):
    """The window's pixels once its top left shows the title band, or None."""
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        rows = screenshot(env, window, path)
        if rows and rows[2][2] == BAND:
            return rows
        time.sleep(0.1)
    return None


def text_rows(rows, top, bottom):
    """The lines of text between the rows top and bottom: for each, its first and last
    row, its leftmost and rightmost inked column and its brightest channel."""
    lines = []
    for y in range(top, bottom):
        inked = [x for x, p in enumerate(rows[y]) if max(abs(a - b) for a, b in zip(p, BACKGROUND)) > 40]
        if not inked:
            continue
        bright = max(max(rows[y][x]) for x in inked)
        if lines and lines[-1]["bottom"] == y - 1:
            line = lines[-1]
            line.update(bottom=y, left=min(line["left"], inked[0]), right=max(line["right"], inked[-1]),
                        bright=max(line["bright"], bright))
        else:
            lines.append({"top": y, "bottom": y, "left": inked[0], "right": inked[-1], "bright": bright})
    return lines


def band_height(rows):
    return next(y for y, row in enumerate(rows) if row[2] != BAND)


def nudge(env, window, x=20):
    """Moves the pointer over the window: the script waiting for an event goes on."""
    where = window_geometry(env, window)
    xdotool(env, "mousemove", str(where["X"] + x), str(where["Y"] + 20))


def press_escape(env, window):
    """Escape in the window, given the keyboard as a window manager gives it."""
    nudge(env, window, 30)
    xdotool(env, "windowfocus", "--sync", window)
    xdotool(env, "key", "Escape")


def raised_case(game, close_window, env):
    player = Game(game, script(RAISES), env)
    try:
        check(player.wait_for("^opened$") is not None, "the script opened its window")
        window = game_window(env)
        nudge(env, window)
        rows = shows_error(env, window, os.path.join(player.folder, "screen.png"))
        if not check(rows is not None, "the window shows the error screen"):
            player.show()
            return
        width, height = len(rows[0]), len(rows)
        lines = text_rows(rows, band_height(rows), height)
        messages = [line for line in lines if line["bright"] >= 220]
        dim = [line for line in lines if 150 <= line["bright"] < 220]
        print("figure: text lines (top, bottom, left, right, brightest): "
              + "; ".join(f"{l['top']}-{l['bottom']} x {l['left']}-{l['right']} {l['bright']}" for l in lines))
        check((width, height) == (640, 480), f"the window is still 640 x 480 (got {width} x {height})")
        check(len(messages) >= 3 and lines[:len(messages)] == messages,
              f"the long message comes first, wrapped on {len(messages)} lines")
        check(len(dim) == 4 and lines[len(messages):] == dim,
              "the backtrace follows, one dimmer line for each of the three frames, then the hint")
        check(all(MARGIN <= line["left"] and line["right"] < width - MARGIN for line in lines),
              "no text reaches into the margins")
        check(messages[0]["left"] < MARGIN + 4 and all(abs(l["left"] - MARGIN - INDENT) < 4 for l in messages[1:]),
              "the message's continuations are indented")
        check(all(abs(l["left"] - MARGIN - INDENT) < 4 for l in dim[:3]), "the backtrace is indented")
        check(dim[0]["top"] - messages[-1]["bottom"] > 18, "a row is left free before the backtrace")
        check(dim[-1]["bottom"] > height - MARGIN - 4, "the hint is at the bottom")
        pitch = messages[1]["top"] - messages[0]["top"]
        tallest = max(l["bottom"] - l["top"] + 1 for l in messages)
        print(f"figure: message lines {pitch} px apart, their text {tallest} px high")
        check(pitch >= 18 and tallest >= 12, "the text is large enough to read at 640 x 480")
        time.sleep(1)
        check(player.process.poll() is None, "the screen stays until it is left")
        press_escape(env, window)
        status = player.wait(10)
        check(status == 2, f"Escape leaves, with the status of a run-time error (got {status})")
        quiet = Game(game, script(RAISES), dict(env, GAME_ERROR_SCREEN="0"))
        check(quiet.wait_for("^opened$") is not None, "the script opened its window again")
        nudge(env, game_window(env))
        quiet.wait(10)
        check(player.errors() == quiet.errors() and player.errors().startswith("[ferite: execution]\n"),
              "standard error has the same report as without the screen")
    finally:
        player.stop()


def compile_case(game, close_window, env):
    player = Game(game, DOES_NOT_COMPILE, env)
    try:
        window = game_window(env)
        rows = shows_error(env, window, os.path.join(player.folder, "screen.png")) if window else None
        if not check(rows is not None, "a window opens for the compile error"):
            player.show()
            return
        check((len(rows[0]), len(rows)) == (640, 480), "it is 640 x 480")
        lines = text_rows(rows, band_height(rows), len(rows))
        check(len([l for l in lines if l["bright"] >= 220]) >= 1, "it shows the report")
        check(player.lines() == [], "nothing of the script ran")
        time.sleep(1)
        check(player.process.poll() is None, "the screen stays until it is left")
        subprocess.run([close_window, window], env=env, check=True)
        status = player.wait(10)
        check(status == 1, f"closing the window leaves, with the status of a compile error (got {status})")
        check(player.errors().startswith("[ferite: compile]\n"), "the report is on standard error")
    finally:
        player.stop()


def own_case(game, close_window, env):
    player = Game(game, script(RAISES, 800, 600), env)
    try:
        check(player.wait_for("^opened$") is not None, "the script opened its window")
        window = game_window(env)
        nudge(env, window)
        rows = shows_error(env, window, os.path.join(player.folder, "screen.png"))
        check(rows is not None and (len(rows[0]), len(rows)) == (800, 600),
              "the error is shown in the script's own 800 x 600 window")
        check(game_windows(env) == [window], "no other window opened")
        lines = text_rows(rows, band_height(rows), len(rows)) if rows else []
        check(any(l["right"] > 640 for l in lines), "the text takes the window's width")
        press_escape(env, window)
        check(player.wait(10) == 2, "Escape leaves")
    finally:
        player.stop()


def off_case(game, close_window, env):
    for label, extra_env, args in (("GAME_ERROR_SCREEN=0", {"GAME_ERROR_SCREEN": "0"}, ()),
                                   ("--no-error-screen", {}, ("--no-error-screen",))):
        player = Game(game, DOES_NOT_COMPILE, dict(env, **extra_env), args)
        status = player.wait(DEADLINE)
        check(status == 1 and player.errors().startswith("[ferite: compile]\n"),
              f"with {label} a compile error ends the game at once, with status 1 (got {status})")
        player.stop()
        player = Game(game, script(RAISES), dict(env, **extra_env), args)
        try:
            check(player.wait_for("^opened$") is not None, "the script opened its window")
            nudge(env, game_window(env))
            status = player.wait(DEADLINE)
            check(status == 2, f"with {label} a run-time error ends the game at once, with status 2 (got {status})")
        finally:
            player.stop()


def main():
    case, game, close_window = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    run = {"raised": raised_case, "compile": compile_case, "own": own_case, "off": off_case}[case]
    return on_display(lambda env: run(game, close_window, env))


if __name__ == "__main__":
    sys.exit(main())

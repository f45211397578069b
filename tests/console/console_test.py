#!/usr/bin/env python3
"""The ferite runner's console, typed at through a real pseudo-terminal, and its other ways
in: -e, --help and --version.

Usage: console_test.py GROUP FERITE VERSION
GROUP is "session" (declarations persist, values shown, errors shown without leaving,
Ctrl-C and Ctrl-D), "editing" (line editing and the history kept between sessions) or
"options" (-e, --help, --version and a missing script, without a terminal). VERSION is the
project's version, which --version prints.
"""
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import termios
import time

FERITE = sys.argv[2]
VERSION = sys.argv[3]
# Cursor movement and other control sequences libedit writes to redraw the line.
CONTROL = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b[=>]|\x07")


class Terminal:
    """The console on the slave side of a pseudo-terminal, with a fresh HOME."""

    def __init__(self, home):
        env = dict(os.environ, TERM="xterm", HOME=home)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execve(FERITE, [FERITE], env)
        self.seen = b""

    def expect(self, text, timeout=20):
        """Reads until `text` has appeared after what earlier calls consumed; returns what
        was read up to and including it, with the line-redrawing sequences taken out."""
        want = text.encode()
        deadline = time.monotonic() + timeout
        while True:
            clean = CONTROL.sub(b"", self.seen).replace(b"\r", b"")
            at = clean.find(want)
            if at >= 0:
                # Whatever came after the match is kept for the next call.
                self.seen = clean[at + len(want):]
                return clean[:at + len(want)].decode("latin-1")
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("never saw %r; the terminal shows:\n%s" % (text, clean.decode("latin-1")))
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    self.seen += os.read(self.fd, 4096)
                except OSError:   # the console has gone: the pty is closed
                    raise AssertionError("the console ended before %r; it showed:\n%s"
                                         % (text, clean.decode("latin-1")))

    def send(self, keys):
        os.write(self.fd, keys.encode())

    def type(self, keys):
        """Sends keys at the prompt once the console reads them a key at a time: typed
        earlier, the terminal itself would echo them, as it does for a person typing ahead."""
        deadline = time.monotonic() + 20
        while termios.tcgetattr(self.fd)[3] & termios.ICANON:
            if time.monotonic() > deadline:
                raise AssertionError("the console never took the terminal over for its prompt")
            time.sleep(0.01)
        self.send(keys)

    def line(self, text):
        """Types a line and waits for the next prompt; returns what the line printed."""
        self.type(text + "\r")
        # The terminal's echo of the line, then the output, then the prompt.
        body = self.expect("\n> ")[:-len("\n> ")]
        return body.split("\n", 1)[1] + "\n" if "\n" in body else ""

    def finish(self):
        """Ctrl-D at the prompt; the console's exit status."""
        self.type("\x04")
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                os.close(self.fd)
                return os.waitstatus_to_exitcode(status)
            select.select([self.fd], [], [], 0.1)
            try:
                os.read(self.fd, 4096)
            except OSError:
                pass
        os.kill(self.pid, 9)
        raise AssertionError("the console did not leave on Ctrl-D")


failures = []


def check(what, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (what, got, want))


def check_in(what, text, part):
    if part not in text:
        failures.append("%s: %r does not hold %r" % (what, text, part))


def session():
    with tempfile.TemporaryDirectory() as home:
        t = Terminal(home)
        banner = t.expect("> ")
        check_in("banner", banner, "ferite " + VERSION)
        # Each line typed, and what it prints. Declarations stay from line to line; an
        # expression shows its value, a string in quotes; declaring a variable again starts
        # it afresh, and a function declared before sees the new one.
        for typed, shown in [
                ("number lives = 3;", ""),
                ("lives * 2", "6\n"),
                ('string name = "ship", tag = name + lives;', ""),
                ("tag", '"ship3"\n'),
                ('[ lives, "k" => name ]', '[ 3, \'k\' => "ship" ]\n'),
                ("lives = 4;", ""),
                ('Console.println("printed")', "printed\n"),
                ("function hit(number n) {", None),   # the console waits for the closing brace
                ("    return lives - n; }", ""),
                ("hit(1)", "3\n"),
                ("class Ship { number speed = 2; function faster() { return .speed * 10; } }", ""),
                ("object s = new Ship();", ""),
                ("s.faster()", "20\n"),
                ("number lives = 10;", ""),
                ("hit(1)", "9\n")]:
            if shown is None:
                t.type(typed + "\r")
                t.expect("\n... ")
            else:
                check(typed, t.line(typed), shown)
        # Errors are shown and the session goes on, with what it had.
        out = t.line("lives / 0")
        check_in("run-time error", out, "Error: Divide By Zero Error")
        out = t.line("this is not ferite")
        check_in("compile error", out, "Parse Error")
        out = t.line("missing + 1")
        check_in("unknown name", out, "Can't find item named 'missing'")
        check("kept after errors", t.line("lives"), "10\n")
        # Ctrl-C stops a line that runs forever, and drops a line being typed.
        t.type("while (true) { lives++; }\r")
        time.sleep(0.5)
        t.send("\x03")
        check_in("stopped", t.expect("\n> "), "stopped")
        check("the loop ran", t.line("lives > 10"), "true\n")
        t.type("lives = 0;")
        t.send("\x03")
        t.expect("\n> ")
        check("dropped line did not run", t.line("lives > 10"), "true\n")
        check("Ctrl-D", t.finish(), 0)


def editing():
    with tempfile.TemporaryDirectory() as home:
        t = Terminal(home)
        t.expect("> ")
        # Ctrl-A goes to the start of the line, the left arrow and backspace edit it.
        t.type("2 * 21")
        t.send("\x01")
        t.send("1 + ")
        check("typed at the start", t.line(""), "43\n")
        t.type("10 * 45")
        t.send("\x1b[D\x7f")   # left, then backspace: deletes the 4
        check("left and backspace", t.line(""), "50\n")
        check("first session leaves", t.finish(), 0)
        with open(os.path.join(home, ".ferite_history"), "rb") as f:
            kept = f.read()
        check_in("history file", kept.decode("latin-1"), "10\\040*\\0405")

        # The next session recalls the lines of the last one with the up arrow.
        t = Terminal(home)
        t.expect("> ")
        t.type("\x1b[A\x1b[A")
        check("recalled", t.line(""), "43\n")
        check("second session leaves", t.finish(), 0)


def run(*args, stdin=subprocess.DEVNULL):
    done = subprocess.run([FERITE, *args], stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60)
    return done.stdout.decode("latin-1"), done.stderr.decode("latin-1"), done.returncode


def options():
    check("--version", run("--version"), ("ferite %s\n" % VERSION, "", 0))
    out, err, status = run("--help")
    check_in("--help", out, "usage: ferite [--dump] SCRIPT")
    check_in("--help", out, "-e CODE")
    check("--help status", (err, status), ("", 0))
    # No script and no terminal: the usage, as a mistake.
    out, err, status = run()
    check("no script", (out, status), ("", 1))
    check_in("no script", err, "usage: ferite")
    # -e lines are one session; the last expression shows its value; argv follows --.
    check("-e", run("-e", "number n = 6;", "-e", "n * 7"), ("42\n", "", 0))
    check("-e argv", run("-e", "argv", "--", "a", "b"), ('[ "a", "b" ]\n', "", 0))
    check("-e without a semicolon", run("-e", 'Console.println("x" + 1)'), ("x1\n", "", 0))
    out, err, status = run("-e", "Console.println(1);", "-e", "1 / 0", "-e", "Console.println(3);")
    check("-e run-time error", (out, status), ("1\n", 2))
    check_in("-e run-time error", err, "Divide By Zero Error")
    # A line's warning is shown with that line alone.
    out, err, status = run("-e", "break;", "-e", "1", "-e", "2")
    check("-e warning once", (out, err.count("Trying to use break"), status), ("1\n2\n", 1, 0))
    out, err, status = run("-e", "1 +")
    check("-e compile error", (out, status), ("", 1))
    check_in("-e compile error", err, "Parse Error")


{"session": session, "editing": editing, "options": options}[sys.argv[1]]()
for f in failures:
    print("FAIL", f)
print("%s: %s" % (sys.argv[1], "failed" if failures else "passed"))
sys.exit(1 if failures else 0)

"""What the robustness tests share: real `server` and `game` processes in a scratch folder,
their output followed line by line while they run, and their resident memory.

A program's standard output goes to a pseudo-terminal, as in a user's terminal, so that
the C library flushes it line by line and a test can wait for a line before acting (for
instance, kill a client once it says it is connected). Standard error goes to a file,
which must stay empty.
"""
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tty
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import ports  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "scripts")
# The helpers of the network tests (deadlines, describing messages) serve here unchanged.
NETTEST = os.path.join(HERE, "..", "network", "scripts", "nettest.fe")
QUIET_SDL = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}


def free_udp_port():
    return ports.free_port()


def udp_port_bound(port):
    with open("/proc/net/udp") as table:
        next(table)
        return any(line.split()[1].endswith(":%04X" % port) for line in table)


def sanitized(pid):
    """Whether the process runs with AddressSanitizer's runtime loaded."""
    try:
        with open("/proc/%d/maps" % pid) as maps:
            return "libasan" in maps.read()
    except (FileNotFoundError, ProcessLookupError):
        return False


def rss_kb(pid):
    """Resident memory of a live process in KiB, or None once it has gone."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        return None
    return None


def attack(script, *args):
    """Starts one of the attacking programs here, its output piped."""
    return subprocess.Popen([sys.executable, os.path.join(HERE, script), *map(str, args)],
                            stdout=subprocess.PIPE, text=True)


def prepare(folder, server_script, game_script, values):
    """The two scripts (names in scripts/, or paths) as finalserver.fe and finalgame.fe,
    with @NAME@ replaced by values (the server gets no argv, so its port goes into its
    text), beside nettest.fe."""
    for source, target in ((server_script, "finalserver.fe"), (game_script, "finalgame.fe")):
        with open(os.path.join(SCRIPTS, source)) as f:
            text = f.read()
        for name, value in values.items():
            text = text.replace("@%s@" % name, str(value))
        with open(os.path.join(folder, target), "w") as f:
            f.write(text)
    shutil.copy(NETTEST, folder)


class Program:
    """One running process whose output lines are collected as they come."""

    def __init__(self, path, folder, args, name, env=None):
        self.name = name
        self.lines = []
        self._changed = threading.Condition()
        self._ended = False
        self._err_path = os.path.join(folder, name.replace(" ", "_") + ".err")
        master, slave = pty.openpty()
        tty.setraw(slave)  # no "\r\n" for "\n", no echo
        environment = dict(os.environ)
        environment.update(env if env is not None else QUIET_SDL)
        with open(self._err_path, "wb") as err:
            self.process = subprocess.Popen([path, *args], cwd=folder, env=environment,
                                            stdin=subprocess.DEVNULL, stdout=slave, stderr=err)
        os.close(slave)
        self._reader = threading.Thread(target=self._read, args=(master,), daemon=True)
        self._reader.start()

    def _read(self, master):
        pending = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # EIO: the process and every holder of the terminal are gone
                chunk = b""
            if not chunk:
                break
            pending += chunk
            *complete, pending = pending.split(b"\n")
            with self._changed:
                self.lines += [line.decode("latin-1") for line in complete]
                self._changed.notify_all()
        os.close(master)
        with self._changed:
            if pending:
                self.lines.append(pending.decode("latin-1"))
            self._ended = True
            self._changed.notify_all()

    def wait_for(self, pattern, deadline):
        """The first output line matching the regular expression, waiting until the
        monotonic deadline at most; None if it never came."""
        regex = re.compile(pattern)
        with self._changed:
            while True:
                for line in self.lines:
                    if regex.search(line):
                        return line
                remaining = deadline - time.monotonic()
                if self._ended or remaining <= 0:
                    return None
                self._changed.wait(min(remaining, 0.5))

    def finish(self, deadline):
        """Waits for the process to end by itself; kills it if it is still there at the
        deadline. Returns False when it had to be killed."""
        try:
            self.process.wait(timeout=max(0.0, deadline - time.monotonic()))
            ended = True
        except subprocess.TimeoutExpired:
            self.kill()
            ended = False
        self._reader.join(timeout=5)
        return ended

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def stderr(self):
        with open(self._err_path, "rb") as f:
            return f.read().decode("latin-1")

    def transcript(self):
        with self._changed:
            return "\n  ".join(self.lines)


def wait_listening(server, port, deadline):
    while not udp_port_bound(port):
        if server.process.poll() is not None or time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def start_server(server, folder, port, deadline):
    """The server program started in folder, once it listens on port; None (and the
    program killed) if it does not by the deadline."""
    host = Program(server, folder, [], "server")
    if wait_listening(host, port, deadline):
        return host
    host.kill()
    return None


def compare(program, expected):
    """Complaints about a finished program: its lines must match the regular expressions
    of expected one for one, and its standard error must be empty."""
    problems = []
    lines = program.lines
    if len(lines) != len(expected) or not all(re.fullmatch(p, l) for p, l in zip(expected, lines)):
        problems.append("%s printed:\n  %s\nexpected lines matching:\n  %s"
                        % (program.name, program.transcript(), "\n  ".join(expected)))
    err = program.stderr()
    if err:
        problems.append("%s wrote on standard error:\n%s" % (program.name, err))
    return problems


def run_cases(cases, hung_after):
    """The command line of a driver, `CASE GAME SERVER`: runs cases[CASE](game, server,
    folder, port, hung_at) in a scratch folder with a free UDP port and a deadline
    hung_after seconds away, prints the problems it returns and exits with 1 if there
    were any."""
    if len(sys.argv) != 4 or sys.argv[1] not in cases:
        sys.exit("usage: %s {%s} GAME SERVER" % (os.path.basename(sys.argv[0]), ",".join(cases)))
    with tempfile.TemporaryDirectory() as folder:
        problems = cases[sys.argv[1]](os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]),
                                      folder, free_udp_port(), time.monotonic() + hung_after)
    report(sys.argv[1], problems)


def report(case, problems):
    """Prints a case's problems and its verdict, and exits with 1 if there were any."""
    for problem in problems:
        print(problem)
    print("%s: %s" % (case, "failed" if problems else "passed"))
    sys.exit(1 if problems else 0)

#!/usr/bin/env python3
"""The game and server programs stopped by real TERM and INT signals, with real clients
connected over ENet on 127.0.0.1.

Usage: signals_test.py CASE GAME SERVER

server:   a server script holding two Network.Server objects (one in a global, one in a
          local) with a game client on each, waiting in a 60-second service call. On TERM
          (then, in a second run, INT) both clients get their DisconnectMessage at once, the
          script's run ends there (nothing after the wait runs), the program says so on
          standard error and exits with status 0.
twice:    a server whose one client is suspended (SIGSTOP), so that its goodbye is never
          acknowledged and the server waits for it; a second TERM ends it at once.
game:     a game script that ends itself on the quit event: TERM gives it the event, it
          says goodbye to its server and ends, status 0, no word from the program.
stubborn: a game script that ignores the quit event: a second after TERM the program ends
          the run, disconnects its client (the server script sees it go) and exits with 2,
          its report saying where the script was, the backtrace included; the same for a
          script that loops without calling any native and for one asleep in a minute's
          Engine.delay; and for a stubborn one that gets INT and then TERM before the
          second is up, which ends it at once.

Figures (the time from the signal to each client's DisconnectMessage, and to the end of
the program) are printed.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "game"))
from arena import check, failures, free_udp_port  # noqa: E402

DEADLINE = 30
QUIET_SDL = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}

SERVER = '''global { object first; }
array ports = include("ports.fe");
object second;
object m;
number joined = 0;
first = Network.Server.start(ports[0]);
second = Network.Server.start(ports[1]);
Engine.printLine("listening");
while (joined < 2) {
    m = first.service(5);
    if (m != null and m.type == Network.MESSAGE_CONNECT)
        joined++;
    m = second.service(5);
    if (m != null and m.type == Network.MESSAGE_CONNECT)
        joined++;
}
Engine.printLine("waiting");
m = first.service(60000);
Engine.printLine("the wait ended by itself");
'''

# A server for the game cases: tells what its one client sends and when it goes.
ECHO_SERVER = '''array ports = include("ports.fe");
object server = Network.Server.start(ports[0]);
object m;
Engine.printLine("listening");
while (true) {
    m = server.service(100);
    if (m != null and m.type == Network.MESSAGE_CONNECT)
        Engine.printLine("joined");
    if (m != null and m.type == Network.MESSAGE_DATA)
        Engine.printLine("got " + m.data);
    if (m != null and m.type == Network.MESSAGE_DISCONNECT)
        Engine.printLine("left");
}
'''

CLIENT_START = '''object client = Network.Client.start("127.0.0.1", String.toNumber(argv[1]));
object m;
object e;
number i;
while (m == null or m.type != Network.MESSAGE_CONNECT)
    m = client.service(100);
Engine.printLine("connected");
'''

# Waits for its server's goodbye.
CLIENT = CLIENT_START + '''while (true) {
    m = client.service(100);
    if (m != null and m.type == Network.MESSAGE_DISCONNECT) {
        Engine.printLine("disconnect message");
        return;
    }
}
'''

POLITE_GAME = CLIENT_START + '''while (true) {
    e = Engine.nextEvent();
    if (e != null and e.type == Engine.EVENT_QUIT) {
        Engine.printLine("quit event");
        client.send("bye");
        client.flush();
        client.destroy();
        return;
    }
    client.service(20);
}
'''

# Loops in a function, so that the report has two places to give.
STUBBORN_GAME = '''function ignoreQuits(object client) {
    object e;
    while (true) {
        e = Engine.nextEvent();
        if (e != null and e.type == Engine.EVENT_QUIT)
            Engine.printLine("quit event ignored");
        client.service(20);
    }
}
''' + CLIENT_START + '''ignoreQuits(client);
'''

# The flush answers the server's last handshake packet, which service would otherwise send.
BUSY_GAME = CLIENT_START + '''client.flush();
while (true)
    i++;
'''

SLEEPING_GAME = CLIENT_START + '''client.flush();
while (true)
    Engine.delay(60000);
'''


class Run:
    """A program on a script in a folder of its own, its output kept in files."""

    def __init__(self, program, script_name, script, args=(), ports=()):
        self.folder = tempfile.mkdtemp(prefix="signals-")
        with open(os.path.join(self.folder, script_name), "w") as f:
            f.write(script)
        with open(os.path.join(self.folder, "ports.fe"), "w") as f:
            f.write("return [ %s ];\n" % ", ".join(map(str, ports)))
        env = dict(os.environ, **QUIET_SDL)
        self.out = os.path.join(self.folder, "out")
        self.err = os.path.join(self.folder, "err")
        with open(self.out, "w") as out, open(self.err, "w") as err:
            self.process = subprocess.Popen([program, *args], cwd=self.folder, env=env, stdout=out, stderr=err)

    def lines(self):
        with open(self.out) as f:
            return f.read().splitlines()

    def errors(self):
        with open(self.err) as f:
            return f.read()

    def wait_line(self, line, deadline=DEADLINE):
        """Seconds until the program printed line, or None once the deadline passed."""
        started = time.monotonic()
        while time.monotonic() - started < deadline:
            if line in self.lines():
                return time.monotonic() - started
            if self.process.poll() is not None and line not in self.lines():
                break
            time.sleep(0.002)
        print(f"--- waited for {line!r}; printed {self.lines()!r}, errors {self.errors()!r}")
        return None

    def wait_end(self, deadline=DEADLINE):
        """(exit status, seconds until it ended), or (None, None) once the deadline passed."""
        started = time.monotonic()
        try:
            status = self.process.wait(timeout=deadline)
        except subprocess.TimeoutExpired:
            return None, None
        return status, time.monotonic() - started

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if not failures:
            shutil.rmtree(self.folder, ignore_errors=True)


def milliseconds(seconds):
    return "never" if seconds is None else f"{seconds * 1000:.0f} ms"


def server_case(game, server, number):
    name = signal.Signals(number).name
    ports = [free_udp_port(), free_udp_port()]
    host = Run(server, "finalserver.fe", SERVER, ports=ports)
    clients = []
    try:
        check(host.wait_line("listening") is not None, "the server listens")
        clients = [Run(game, "finalgame.fe", CLIENT, [str(port)]) for port in ports]
        for client in clients:
            check(client.wait_line("connected") is not None, "a client connected")
        check(host.wait_line("waiting") is not None, "the server waits in service")
        sent = time.monotonic()
        host.process.send_signal(number)
        told = []
        for client in clients:
            client.wait_line("disconnect message", deadline=DEADLINE - (time.monotonic() - sent))
            told.append(time.monotonic() - sent if "disconnect message" in client.lines() else None)
        status, _ = host.wait_end()
        ended = time.monotonic() - sent
        print(f"figure: {name} to the clients' DisconnectMessage: "
              + ", ".join(milliseconds(t) for t in told) + f"; to the server's end: {milliseconds(ended)}")
        check(all(t is not None and t < 1.0 for t in told),
              f"on {name} each client of both servers gets its DisconnectMessage within a second")
        check(status == 0, f"the server exits with status 0 on {name} (got {status})")
        check(host.lines() == ["listening", "waiting"], "nothing of the script runs after the signal")
        check(host.errors() == f"server: stopped on {name}, 2 peers disconnected\n",
              f"the server says why it stopped (got {host.errors()!r})")
    finally:
        for run in [host] + clients:
            run.kill()


def twice_case(game, server):
    port = free_udp_port()
    host = Run(server, "finalserver.fe", ECHO_SERVER, ports=[port])
    client = None
    try:
        check(host.wait_line("listening") is not None, "the server listens")
        client = Run(game, "finalgame.fe", CLIENT, [str(port)])
        check(client.wait_line("connected") is not None and host.wait_line("joined") is not None,
              "a client joined")
        client.process.send_signal(signal.SIGSTOP)
        host.process.send_signal(signal.SIGTERM)
        time.sleep(0.2)
        check(host.process.poll() is None, "the server waits for the suspended client's answer")
        host.process.send_signal(signal.SIGTERM)
        status, seconds = host.wait_end(deadline=0.5)
        print(f"figure: the second TERM ended the server in {milliseconds(seconds)}")
        check(status == -signal.SIGTERM, f"a second TERM ends the server at once, by the signal (got {status})")
    finally:
        if client is not None:
            client.process.send_signal(signal.SIGCONT)
            client.kill()
        host.kill()


def start_game(game, server, script):
    port = free_udp_port()
    host = Run(server, "finalserver.fe", ECHO_SERVER, ports=[port])
    check(host.wait_line("listening") is not None, "the server listens")
    player = Run(game, "finalgame.fe", script, [str(port)])
    check(player.wait_line("connected") is not None and host.wait_line("joined") is not None,
          "the game joined the server")
    return host, player


def game_case(game, server):
    host, player = start_game(game, server, POLITE_GAME)
    try:
        player.process.send_signal(signal.SIGTERM)
        status, seconds = player.wait_end()
        print(f"figure: the game ended itself {milliseconds(seconds)} after TERM")
        check(status == 0 and seconds < 1.0, f"the game ends itself on the quit event, status 0 (got {status})")
        check(player.lines() == ["connected", "quit event"], "the script got the quit event")
        check(player.errors() == "", f"the program adds nothing (got {player.errors()!r})")
        check(host.wait_line("got bye") is not None, "the script's own goodbye reached the server")
    finally:
        player.kill()
        host.kill()


def line_of(script, text):
    return script.splitlines().index(text) + 1


# Where each script was when it was stopped: (the lines of its loop, the function), and
# for the stubborn one the line that called the function.
STOPPED_AT = {
    STUBBORN_GAME: [(range(line_of(STUBBORN_GAME, "    while (true) {"), line_of(STUBBORN_GAME, "    }") + 1),
                     "ignoreQuits"),
                    (range(line_of(STUBBORN_GAME, "ignoreQuits(client);"),
                           line_of(STUBBORN_GAME, "ignoreQuits(client);") + 1), None)],
    BUSY_GAME: [(range(line_of(BUSY_GAME, "while (true)"), line_of(BUSY_GAME, "    i++;") + 1), None)],
    SLEEPING_GAME: [(range(line_of(SLEEPING_GAME, "    Engine.delay(60000);"),
                           line_of(SLEEPING_GAME, "    Engine.delay(60000);") + 1), None)],
}
STOPPED_REPORT = "[ferite: execution]\nError: Script still running a second after its quit event\n"


def says_where(report, places):
    """Whether the report's backtrace lines name the places, innermost first."""
    trace = re.findall(r"^Error: \tin finalgame\.fe:(\d+) \((?:function: '([^']*)'|main body)", report, re.M)
    return len(trace) == len(places) and all(
        int(line) in lines and (function is None or name == function)
        for (line, name), (lines, function) in zip(trace, places))


def stubborn_case(game, server):
    for script, what in ((STUBBORN_GAME, "ignores the quit event"), (BUSY_GAME, "calls no native"),
                         (SLEEPING_GAME, "sleeps in a long delay")):
        host, player = start_game(game, server, script)
        try:
            player.process.send_signal(signal.SIGTERM)
            status, seconds = player.wait_end()
            left = host.wait_line("left", deadline=5)
            print(f"figure: a game that {what} ended {milliseconds(seconds)} after TERM")
            check(status == 2 and 0.9 <= seconds < 3, f"a game that {what} is ended a second after TERM, "
                  f"with status 2 (got {status} after {milliseconds(seconds)})")
            check(left is not None, "its server saw the client go")
            report, _, said = player.errors().rpartition("game: stopped on SIGTERM")
            check(report.startswith(STOPPED_REPORT) and says_where(report, STOPPED_AT[script]),
                  f"the report says where the script was (got {report!r})")
            check(said.startswith(", since the script had not ended") and said.endswith("; 1 peer disconnected\n"),
                  f"the program says why it stopped the game (got {player.errors()!r})")
        finally:
            player.kill()
            host.kill()
    host, player = start_game(game, server, STUBBORN_GAME)
    try:
        player.process.send_signal(signal.SIGINT)
        time.sleep(0.2)
        player.process.send_signal(signal.SIGTERM)
        status, seconds = player.wait_end(deadline=0.5)
        check(status == -signal.SIGTERM, f"TERM after INT ends the game at once, by the signal (got {status})")
        check("quit event ignored" in player.lines(), "the script had its quit event")
    finally:
        player.kill()
        host.kill()


def main():
    case, game, server = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    if case == "server":
        server_case(game, server, signal.SIGTERM)
        server_case(game, server, signal.SIGINT)
    else:
        {"twice": twice_case, "game": game_case, "stubborn": stubborn_case}[case](game, server)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

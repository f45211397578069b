#!/usr/bin/env python3
"""The game and server programs stopped by real TERM and INT signals, with real clients
connected over ENet on 127.0.0.1.

Usage: signals_test.py CASE GAME SERVER

server:   a server script holding two Network.Server objects (one in a global, one in a
          local) with a game client on each, waiting in a 60-second service call. On TERM
          (then, in a second run, INT) both clients get their DisconnectMessage at once, the
          script's run ends there (nothing after the wait runs), the program says so on
          standard error and exits with status 0.
twice:    a server closing on TERM (SERVER_GRACE_SECONDS) with a client: a second TERM ends
          it at once.
closing:  a server given a grace time: on TERM with two clients it takes no newcomer, its
          script sees Network.closingIn and tells the clients, and once the grace time is up
          the clients get their DisconnectMessage and the program says how long it closed; a
          server whose last client goes while it closes stops then; one without clients
          stops at once.
left:     a client that has already left (its game quit, which sends no goodbye) does not
          hold up the server's stop: TERM ends it about as fast as with none, and a client
          still there gets its DisconnectMessage.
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

# A server that tells its clients when it is closing.
CLOSING_SERVER = '''array ports = include("ports.fe");
object server = Network.Server.start(ports[0]);
object m;
array peers;
number i;
boolean told = false;
Engine.printLine("listening");
while (true) {
    m = server.service(20);
    if (m != null and m.type == Network.MESSAGE_CONNECT) {
        peers[] = m.peer;
        Engine.printLine("joined");
    }
    if (m != null and m.type == Network.MESSAGE_DISCONNECT)
        Engine.printLine("left");
    if (!told and Network.closingIn() >= 0) {
        told = true;
        Engine.printLine("closing in " + Number.round(Network.closingIn()));
        for (i = 0; i < Array.size(peers); i++)
            server.send(peers[i], "closing");
    }
}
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
    if (m != null and m.type == Network.MESSAGE_DATA)
        Engine.printLine("got " + m.data);
    if (m != null and m.type == Network.MESSAGE_DISCONNECT) {
        Engine.printLine("disconnect message");
        return;
    }
}
'''

# Tries to join for two seconds.
NEWCOMER = '''object client = Network.Client.start("127.0.0.1", String.toNumber(argv[1]));
number until = Engine.currentTime() + 2000;
object m;
while (Engine.currentTime() < until) {
    m = client.service(20);
    if (m != null and m.type == Network.MESSAGE_CONNECT) {
        Engine.printLine("connected");
        return;
    }
}
Engine.printLine("not let in");
'''

# Joins, says goodbye in its own words and quits, as the arena's game does.
LEAVER = CLIENT_START + '''client.send("bye");
client.destroy();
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

    def __init__(self, program, script_name, script, args=(), ports=(), env=None):
        self.folder = tempfile.mkdtemp(prefix="signals-")
        with open(os.path.join(self.folder, script_name), "w") as f:
            f.write(script)
        with open(os.path.join(self.folder, "ports.fe"), "w") as f:
            f.write("return [ %s ];\n" % ", ".join(map(str, ports)))
        env = dict(os.environ, **QUIET_SDL, **(env or {}))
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


def closing_with_client(game, server, port, grace):
    """A server that tells when it is closing, given a grace time, and a client on it."""
    host = Run(server, "finalserver.fe", CLOSING_SERVER, ports=[port], env={"SERVER_GRACE_SECONDS": grace})
    check(host.wait_line("listening") is not None, "the server listens")
    client = Run(game, "finalgame.fe", CLIENT, [str(port)])
    check(client.wait_line("connected") is not None and host.wait_line("joined") is not None, "a client joined")
    return host, client


def twice_case(game, server):
    host, client = closing_with_client(game, server, free_udp_port(), "30")
    try:
        host.process.send_signal(signal.SIGTERM)
        check(host.wait_line("closing in 30") is not None and host.process.poll() is None,
              "the server is closing, and runs on")
        host.process.send_signal(signal.SIGTERM)
        status, seconds = host.wait_end(deadline=0.5)
        print(f"figure: the second TERM ended the server in {milliseconds(seconds)}")
        check(status == -signal.SIGTERM, f"a second TERM ends the server at once, by the signal (got {status})")
    finally:
        client.kill()
        host.kill()


def closing_case(game, server):
    port = free_udp_port()
    host = Run(server, "finalserver.fe", CLOSING_SERVER, ports=[port], env={"SERVER_GRACE_SECONDS": "3"})
    clients = []
    newcomer = None
    try:
        check(host.wait_line("listening") is not None, "the server listens")
        clients = [Run(game, "finalgame.fe", CLIENT, [str(port)]) for _ in range(2)]
        for client in clients:
            check(client.wait_line("connected") is not None, "a client connected")
        check(len([l for l in host.lines() if l == "joined"]) == 2 or host.wait_line("joined") is not None,
              "the server saw both")
        sent = time.monotonic()
        host.process.send_signal(signal.SIGTERM)
        check(host.wait_line("closing in 3") is not None, "the script sees the server closing, 3 s before its end")
        check(all(c.wait_line("got closing") is not None for c in clients), "and tells its clients, who stay")
        newcomer = Run(game, "finalgame.fe", NEWCOMER, [str(port)])
        check(newcomer.wait_line("not let in") is not None, "a closing server lets nobody new in")
        told = []
        for client in clients:
            client.wait_line("disconnect message", deadline=DEADLINE - (time.monotonic() - sent))
            told.append(time.monotonic() - sent if "disconnect message" in client.lines() else None)
        status, _ = host.wait_end()
        print("figure: TERM to the clients' DisconnectMessage with a 3 s grace: "
              + ", ".join(milliseconds(t) for t in told))
        check(all(t is not None and 2.8 < t < 5 for t in told), "the clients are let go once the grace time is up")
        check(status == 0 and re.fullmatch(r"server: stopped on SIGTERM after 3\.\d s of closing, "
                                           r"2 peers disconnected\n", host.errors()),
              f"the server ends with status 0 and says how long it closed (got {status}, {host.errors()!r})")
    finally:
        for run in [host, newcomer] + clients:
            if run is not None:
                run.kill()

    # The last client goes (suspended, until the server's ENet gives up on it) while the
    # server closes: the server stops then, long before its grace time is up.
    host, client = closing_with_client(game, server, port, "60")
    try:
        client.process.send_signal(signal.SIGSTOP)
        sent = time.monotonic()
        host.process.send_signal(signal.SIGTERM)
        status, seconds = host.wait_end(deadline=45)
        print(f"figure: a closing server whose last client went ended {milliseconds(seconds)} after TERM")
        check(status == 0 and seconds is not None and seconds < 45
              and re.fullmatch(r"server: stopped on SIGTERM after \d+\.\d s of closing, 0 peers disconnected\n",
                               host.errors()),
              f"the server stops once its last client has gone (status {status}, {host.errors()!r})")
    finally:
        client.process.send_signal(signal.SIGCONT)
        client.kill()
        host.kill()

    host = Run(server, "finalserver.fe", CLOSING_SERVER, ports=[port], env={"SERVER_GRACE_SECONDS": "30"})
    try:
        check(host.wait_line("listening") is not None, "the server listens once more")
        host.process.send_signal(signal.SIGTERM)
        status, seconds = host.wait_end(deadline=5)
        print(f"figure: a server with no client ended {milliseconds(seconds)} after TERM, grace time or not")
        check(status == 0 and seconds < 1 and host.errors() == "server: stopped on SIGTERM, 0 peers disconnected\n",
              f"a server with no client stops at once (status {status}, {host.errors()!r})")
    finally:
        host.kill()


def left_case(game, server):
    port = free_udp_port()
    host = Run(server, "finalserver.fe", ECHO_SERVER, ports=[port])
    stays = leaver = None
    try:
        check(host.wait_line("listening") is not None, "the server listens")
        stays = Run(game, "finalgame.fe", CLIENT, [str(port)])
        check(stays.wait_line("connected") is not None, "a client that stays joined")
        leaver = Run(game, "finalgame.fe", LEAVER, [str(port)])
        check(leaver.wait_end()[0] == 0 and host.wait_line("got bye") is not None,
              "a client joined, said goodbye and quit")
        sent = time.monotonic()
        host.process.send_signal(signal.SIGTERM)
        status, _ = host.wait_end()
        ended = time.monotonic() - sent
        stays.wait_line("disconnect message", deadline=5)
        print(f"figure: TERM to the end of a server one of whose two clients had left: {milliseconds(ended)}")
        check(status == 0 and ended < 0.5, "the client that left does not hold the stop up by a second")
        check("disconnect message" in stays.lines() and host.errors() == "server: stopped on SIGTERM, "
                                                                        "2 peers disconnected\n",
              f"the client still there is told ({host.errors()!r})")
    finally:
        for run in (host, stays, leaver):
            if run is not None:
                run.kill()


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
        {"twice": twice_case, "closing": closing_case, "left": left_case, "game": game_case,
         "stubborn": stubborn_case}[case](game, server)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The server program's calls to the Agones SDK server, received by a stand-in.

Usage: agones_test.py GAME SERVER

The real server program runs real scripts with AGONES_SDK_HTTP_PORT naming the port of the
stand-in of sdk_stand_in.py, which speaks the SDK server's REST interface over a GameServer
record of its own and records every request. The cases: the calls the program makes by
itself (ready once the script listens, health while it serves, shutdown at its end), each of
the script's own calls (Network.agones...) and what the script reads back, an SDK server
that starts late, refuses or never answers, and the calls in programs that no fleet runs.

The scripts wait through a Network.Client's service on a port where no server listens, which
sleeps without servicing any Network.Server. Times are measured from the ready call, with
margins of a second or more for a loaded machine.
"""
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import ports  # noqa: E402
from checks import check, run_cases  # noqa: E402
from sdk_stand_in import StandIn  # noqa: E402

HEALTH_INTERVAL = 2.0      # the server program's, in seconds


def free_port(kind):
    return ports.free_port(kind)


# Waits `ms` milliseconds without servicing a server.
WAIT = """
function wait(number ms) {
    object idle = Network.Client.start("127.0.0.1", IDLE_PORT);
    number until = Engine.currentTime() + ms;
    while (Engine.currentTime() < until)
        idle.service(until - Engine.currentTime());
    idle.destroy();
}
"""

# A server that waits a second before it listens, serves for five seconds (about a hundred
# service calls), then stops servicing for six seconds before its script ends.
LIFECYCLE = WAIT + """
object server;
number until;
wait(1000);
server = Network.Server.start(GAME_PORT);
until = Engine.currentTime() + 5000;
while (Engine.currentTime() < until)
    server.service(50);
wait(6000);
server.destroy();
"""

# A server that listens at once and serves for four seconds.
SERVES = WAIT + """
object server = Network.Server.start(GAME_PORT);
number until = Engine.currentTime() + 4000;
while (Engine.currentTime() < until)
    server.service(50);
server.destroy();
"""

# A server that serves until it is stopped.
SERVES_ON = """
object server = Network.Server.start(GAME_PORT);
while (true)
    server.service(50);
"""

# A script that never listens.
NO_SERVER = WAIT + """
wait(1000);
"""


def run_server(server, script, sdk_port, meanwhile=None, program_file="finalserver.fe"):
    """Runs the server program (or another, on its script file) on script; meanwhile, if
    given, is called with the process while it runs.
    Returns stdout, stderr, exit status and the time it was started."""
    with tempfile.TemporaryDirectory() as folder:
        script = (script.replace("IDLE_PORT", str(free_port(socket.SOCK_DGRAM)))
                  .replace("GAME_PORT", str(free_port(socket.SOCK_DGRAM))))
        with open(os.path.join(folder, program_file), "w") as f:
            f.write(script)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        env.pop("AGONES_SDK_HTTP_PORT", None)
        if sdk_port is not None:
            env["AGONES_SDK_HTTP_PORT"] = str(sdk_port)
        started = time.monotonic()
        process = subprocess.Popen([server], cwd=folder, env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        if meanwhile is not None:
            meanwhile(process)
        out, err = process.communicate(timeout=120)
        return out, err, process.returncode, started


def check_requests(stand_in, label):
    posts = [r for r in stand_in.requests if r["method"] != "GET"]
    check(posts and all(r["method"] == "POST" and r["body"] == "{}" and r["type"] == "application/json"
                        for r in posts),
          f"{label}: every call is a POST of {{}} as application/json")
    reads = {r["path"] for r in stand_in.requests if r["method"] == "GET"}
    check(reads == {"/gameserver", "/watch/gameserver"},
          f"{label}: the game server is read and watched ({sorted(reads)})")


def lifecycle(server, game):
    stand_in = StandIn()
    out, err, status, started = run_server(server, LIFECYCLE, stand_in.port)
    stand_in.close()
    paths = stand_in.paths()
    print(f"  calls: {paths}")
    check(status == 0 and err == "", f"the server ended cleanly (status {status}, {err!r})")
    check_requests(stand_in, "lifecycle")
    check(paths[:1] == ["/ready"] and paths[-1:] == ["/shutdown"]
          and set(paths[1:-1]) <= {"/health"} and paths.count("/ready") == 1,
          "ready first, then health calls only, shutdown last")
    if paths[:1] != ["/ready"] or "/shutdown" not in paths:
        return
    ready = stand_in.times("/ready")[0]
    check(ready - started > 1, "ready only once the script listens, after its first second "
                               f"({ready - started:.2f} s)")
    health = [t - ready for t in stand_in.times("/health")]
    shutdown = stand_in.times("/shutdown")[0] - ready
    print("  health at " + ", ".join(f"{t:.2f}" for t in health) + f" s, shutdown at "
          f"{shutdown:.2f} s after ready")
    # Five seconds of servicing give health at 2, 4 and perhaps 6 s; not one per service call.
    check(2 <= len(health) <= 3, f"health every {HEALTH_INTERVAL:.0f} s while the script "
                                 f"serves ({len(health)} calls for ~100 service calls)")
    check(all(HEALTH_INTERVAL - 1 < t < 5 + HEALTH_INTERVAL + 1 for t in health),
          "no health call once the script stopped servicing")
    check(shutdown > 10, "shutdown once the script ended, not before")


def late_sdk_server(server, game):
    """The SDK server comes up a second and a half after the game server."""
    sdk_port = free_port(socket.SOCK_STREAM)
    started = []

    def start(process):
        time.sleep(1.5)
        started.append(StandIn(sdk_port))

    out, err, status, _ = run_server(server, SERVES, sdk_port, start)
    stand_in = started[0]
    stand_in.close()
    paths = stand_in.paths()
    print(f"  calls: {paths}; stderr {err!r}")
    check(status == 0, "the server ended cleanly")
    check(paths[:1] == ["/ready"] and paths[-1:] == ["/shutdown"] and "/health" in paths,
          "ready is tried again until the late SDK server takes it")
    lines = err.splitlines()
    check(len(lines) == 1 and lines[0].startswith("server: Agones did not take ready ("),
          "the failed tries are reported once, not once per try")


def no_server(server, game):
    stand_in = StandIn()
    out, err, status, _ = run_server(server, NO_SERVER, stand_in.port)
    stand_in.close()
    check(status == 0 and err == "", "the server ended cleanly")
    check(stand_in.paths() == ["/shutdown"], f"a script that never listens is never ready, "
                                             f"and shutdown follows its end ({stand_in.paths()})")


def unanswered(server, game):
    """Nothing takes the calls: no SDK server on the port (refused at once), or one that lets
    connections in and never answers (each call times out). The script runs as ever, and the
    program still ends within a few seconds of its end."""
    silent = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    silent.bind(("127.0.0.1", 0))
    silent.listen(64)
    for label, port in (("refused", free_port(socket.SOCK_STREAM)),
                        ("silent", silent.getsockname()[1])):
        out, err, status, started = run_server(server, SERVES, port)
        seconds = time.monotonic() - started
        lines = err.splitlines()
        check(status == 0, f"{label}: the server ended cleanly")
        check(len(lines) == 2 and lines[0].startswith("server: Agones did not take ready (")
              and lines[1].startswith("server: Agones did not take shutdown ("),
              f"{label}: it says that ready and shutdown were not taken ({lines})")
        # Four seconds of script, a ready call under way (2 s at most), shutdown (4 s at most).
        check(seconds < 4 + 6 + 3, f"{label}: the calls hold the end up by a few seconds at "
                                   f"most (ended after {seconds:.1f} s)")
    silent.close()


def stopped_by_term(server, game):
    """TERM ends the script's run, as Kubernetes and Agones stop a pod: shutdown follows."""
    stand_in = StandIn()

    def stop_when_ready(process):
        end = time.monotonic() + 30
        while "/ready" not in stand_in.paths() and time.monotonic() < end:
            time.sleep(0.05)
        process.send_signal(signal.SIGTERM)

    out, err, status, _ = run_server(server, SERVES_ON, stand_in.port, stop_when_ready)
    stand_in.close()
    check(status == 0, f"the server stopped by TERM ended cleanly (status {status}, {err!r})")
    check(stand_in.paths()[:1] == ["/ready"] and stand_in.paths()[-1:] == ["/shutdown"],
          f"a server stopped by TERM asks for shutdown ({stand_in.paths()})")


def not_a_port(server, game):
    out, err, status, _ = run_server(server, NO_SERVER, "http")
    check(status == 0 and err == "server: AGONES_SDK_HTTP_PORT is not a port number: 'http'; "
                                 "running without Agones\n",
          f"a variable that is no port is reported and the script runs without Agones ({err!r})")


# Waits until the fleet says the game server is in a state, servicing meanwhile.
AWAIT = """
function await(object server, string state) {
    number until = Engine.currentTime() + 20000;
    while (Network.agonesState() != state and Engine.currentTime() < until)
        server.service(20);
    Engine.printLine("state " + Network.agonesState());
}
function yes(boolean value) {
    return (value ? "true" : "false");
}
"""

# Every call a script can make, and what it reads back of the game server.
SCRIPT_CALLS = AWAIT + """
object server = Network.Server.start(GAME_PORT);
object gs;
await(server, "Ready");
Engine.printLine("label " + yes(Network.agonesSetLabel("map", "desert")));
Network.agonesSetLabel("mode", "not a label value");
Network.agonesSetAnnotation("note", "a \\"quoted\\" word, and café");
Network.agonesPlayerConnect("alice");
Network.agonesPlayerConnect("bob");
Network.agonesPlayerDisconnect("alice");
Engine.printLine("reserve " + yes(Network.agonesReserve(2.7)));
await(server, "Reserved");
await(server, "Ready");
Network.agonesAllocate();
await(server, "Allocated");
gs = Network.agonesGameServer();
Engine.printLine("name " + gs.name + ", address " + gs.address + ", port " + gs.port + ", default " + gs.ports["default"]);
Engine.printLine("map " + gs.labels["agones.dev/sdk-map"] + ", mode " + yes(Array.keyExists(gs.labels, "agones.dev/sdk-mode")) + ", note " + gs.annotations["agones.dev/sdk-note"]);
Engine.printLine("players " + Array.size(gs.players) + " " + gs.players[0]);
Engine.printLine("reserve -1 " + yes(Network.agonesReserve(-1)));
Engine.printLine("shutdown " + yes(Network.agonesShutdown()));
await(server, "Shutdown");
"""


def script_calls(server, game):
    stand_in = StandIn()
    out, err, status, _ = run_server(server, SCRIPT_CALLS, stand_in.port)
    record = stand_in.snapshot()
    stand_in.close()
    calls = [c for c in stand_in.calls() if c != "POST /health"]
    print(f"  calls: {calls}\n  printed: {out!r}\n  errors: {err!r}")
    check(status == 0, f"the script ran to its end (status {status})")
    check(calls == ["POST /ready", "PUT /metadata/label", "PUT /metadata/label", "PUT /metadata/annotation",
                    "POST /alpha/player/connect", "POST /alpha/player/connect", "POST /alpha/player/disconnect",
                    "POST /reserve", "POST /allocate", "POST /shutdown"],
          "the script's calls reach the SDK server in the order made, after the ready of its listening, "
          "and no shutdown of the program's own follows the script's")
    bodies = [json.loads(r["body"]) for r in stand_in.requests if r["method"] != "GET" and r["path"] != "/health"]
    check(bodies[1:5] == [{"key": "map", "value": "desert"}, {"key": "mode", "value": "not a label value"},
                          {"key": "note", "value": 'a "quoted" word, and caf\u00e9'}, {"playerID": "alice"}]
          and bodies[7] == {"seconds": "2"},
          f"each call carries its fields as the REST interface names them ({bodies})")
    check(out.splitlines() == [
        "state Ready", "label true", "reserve true", "state Reserved", "state Ready", "state Allocated",
        "name game-server-x7k2p, address 203.0.113.7, port 7001, default 7001",
        'map desert, mode false, note a "quoted" word, and caf\u00e9', "players 1 bob",
        "reserve -1 false", "shutdown true", "state Shutdown"],
        "the script reads each change back: states, the record's fields, labels, annotations, players")
    check(record["status"]["players"]["ids"] == ["bob"] and record["status"]["state"] == "Shutdown",
          "the SDK server's record holds what the calls set")
    lines = err.splitlines()
    check(len(lines) == 1 and lines[0].startswith("server: Agones did not take label mode (HTTP status 400"),
          f"a call the SDK server refuses is reported, and the calls after it go on ({lines})")


# A script that says ready itself before it listens, and one that only sets a label first.
OWN_READY = WAIT + """
object server;
number until;
Network.agonesReady();
wait(1000);
server = Network.Server.start(GAME_PORT);
until = Engine.currentTime() + 3000;
while (Engine.currentTime() < until)
    server.service(50);
"""

LABEL_FIRST = WAIT + """
object server;
number until;
Network.agonesSetLabel("phase", "loading");
wait(1000);
server = Network.Server.start(GAME_PORT);
until = Engine.currentTime() + 3000;
while (Engine.currentTime() < until)
    server.service(50);
"""


def own_ready(server, game):
    stand_in = StandIn()
    out, err, status, started = run_server(server, OWN_READY, stand_in.port)
    stand_in.close()
    ready = stand_in.times("/ready")
    print(f"  calls: {stand_in.paths()}")
    check(status == 0 and len(ready) == 1 and ready[0] - started < 1,
          "a script that says ready itself gets no ready of the program's when it listens")
    check("/health" in stand_in.paths() and stand_in.paths()[-1] == "/shutdown",
          "health and the shutdown at its end still come by themselves")
    stand_in = StandIn()
    out, err, status, started = run_server(server, LABEL_FIRST, stand_in.port)
    stand_in.close()
    print(f"  calls: {stand_in.paths()}")
    check(status == 0 and stand_in.paths()[:2] == ["/metadata/label", "/ready"]
          and stand_in.times("/ready")[0] - started > 1,
          "a call that sets no state leaves the program's ready at listening as it is")


# Every call in a program no fleet runs.
UNMANAGED = """
Engine.printLine("" + [ Network.agonesReady(), Network.agonesAllocate(), Network.agonesReserve(5),
                   Network.agonesShutdown(), Network.agonesSetLabel("a", "b"), Network.agonesSetAnnotation("a", "b"),
                   Network.agonesPlayerConnect("p"), Network.agonesPlayerDisconnect("p") ]);
Engine.printLine("state '" + Network.agonesState() + "', record " + (Network.agonesGameServer() == null ? "null" : "some")
                 + ", closing in " + Network.closingIn());
"""


def without_agones(server, game):
    expected = ("[ false, false, false, false, false, false, false, false ]\n"
                "state '', record null, closing in -1\n")
    for program, file in ((server, "finalserver.fe"), (game, "finalgame.fe")):
        out, err, status, _ = run_server(program, UNMANAGED, None, program_file=file)
        check((out, status) == (expected, 0),
              f"{os.path.basename(program)} without a fleet: every call says so by its result ({out!r}, {err!r})")


def main():
    game, server = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    return run_cases((lifecycle, late_sdk_server, no_server, unanswered, stopped_by_term, not_a_port, script_calls,
                      own_ready, without_agones), server, game)


if __name__ == "__main__":
    sys.exit(main())

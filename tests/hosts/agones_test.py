#!/usr/bin/env python3
"""The server program's calls to the Agones SDK server, received by a stand-in.

Usage: agones_test.py SERVER

Agones runs its SDK server as a sidecar container beside each game server; that sidecar
cannot run here (no Kubernetes, no Agones images). A small HTTP server in this test stands in
for its local REST interface: it answers every POST with 200 and "{}", as the SDK server
does, and records each request's time, method, path, content type and body. The real server
program runs real scripts with AGONES_SDK_HTTP_PORT naming the stand-in's port.

The scripts wait through a Network.Client's service on a port where no server listens, which
sleeps without servicing any Network.Server. Times are measured from the ready call, with
margins of a second or more for a loaded machine.
"""
import http.server
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import ports  # noqa: E402

HEALTH_INTERVAL = 2.0      # the server program's, in seconds
failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


def free_port(kind):
    return ports.free_port(kind)


class StandIn:
    """The SDK server's HTTP interface: answers every POST, records what came."""

    def __init__(self, port=0):
        self.requests = []
        stand_in = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                stand_in.requests.append({"time": time.monotonic(), "method": "POST",
                                          "path": self.path, "body": body.decode("latin-1"),
                                          "type": self.headers.get("Content-Type")})
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", "2")
                self.end_headers()
                self.wfile.write(b"{}")

            def do_GET(self):
                stand_in.requests.append({"time": time.monotonic(), "method": "GET",
                                          "path": self.path})
                self.send_error(404)

            def log_message(self, *args):
                pass

        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.port = self.http.server_address[1]
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

    def close(self):
        self.http.shutdown()
        self.http.server_close()

    def paths(self):
        return [r["path"] for r in self.requests]

    def times(self, path):
        return [r["time"] for r in self.requests if r["path"] == path]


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


def run_server(server, script, sdk_port, meanwhile=None):
    """Runs the server program on script; meanwhile, if given, is called with the process
    while it runs.
    Returns stdout, stderr, exit status and the time it was started."""
    with tempfile.TemporaryDirectory() as folder:
        script = (script.replace("IDLE_PORT", str(free_port(socket.SOCK_DGRAM)))
                  .replace("GAME_PORT", str(free_port(socket.SOCK_DGRAM))))
        with open(os.path.join(folder, "finalserver.fe"), "w") as f:
            f.write(script)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", AGONES_SDK_HTTP_PORT=str(sdk_port))
        started = time.monotonic()
        process = subprocess.Popen([server], cwd=folder, env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        if meanwhile is not None:
            meanwhile(process)
        out, err = process.communicate(timeout=120)
        return out, err, process.returncode, started


def check_requests(stand_in, label):
    posts = [r for r in stand_in.requests if r["method"] == "POST"]
    check(len(posts) == len(stand_in.requests) and posts
          and all(r["body"] == "{}" and r["type"] == "application/json" for r in posts),
          f"{label}: every call is a POST of {{}} as application/json")


def lifecycle(server):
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


def late_sdk_server(server):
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


def no_server(server):
    stand_in = StandIn()
    out, err, status, _ = run_server(server, NO_SERVER, stand_in.port)
    stand_in.close()
    check(status == 0 and err == "", "the server ended cleanly")
    check(stand_in.paths() == ["/shutdown"], f"a script that never listens is never ready, "
                                             f"and shutdown follows its end ({stand_in.paths()})")


def unanswered(server):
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


def stopped_by_term(server):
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


def not_a_port(server):
    out, err, status, _ = run_server(server, NO_SERVER, "http")
    check(status == 0 and err == "server: AGONES_SDK_HTTP_PORT is not a port number: 'http'; "
                                 "running without Agones\n",
          f"a variable that is no port is reported and the script runs without Agones ({err!r})")


def main():
    server = os.path.abspath(sys.argv[1])
    for case in (lifecycle, late_sdk_server, no_server, unanswered, stopped_by_term, not_a_port):
        print(f"{case.__name__}:")
        case(server)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

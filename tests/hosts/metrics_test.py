#!/usr/bin/env python3
"""The server program's metrics endpoint, scraped as Prometheus and Kubernetes would.

Usage: metrics_test.py GAME SERVER

The real server runs a script that echoes what its one client sends, with METRICS_PORT set; a
real game client sends it a known number of messages over ENet on 127.0.0.1. The scraped text
must pass Prometheus' own `promtool check metrics` (Debian's prometheus package) and say what
happened: one player, the messages and bytes each way, frames timed, memory and uptime.
/healthz follows whether the script services its server, /readyz whether it listens and is
not closing. Without METRICS_PORT the program listens on no TCP port at all; a wrong value
or a port in use is reported and the script runs as ever.
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import ports  # noqa: E402
from checks import check, run_cases  # noqa: E402
from signals_test import Run  # noqa: E402


# Echoes MESSAGES messages, then stops servicing for a while, then serves again until stopped.
SERVER = """
object server = Network.Server.start(GAME_PORT);
object idle = Network.Client.start("127.0.0.1", IDLE_PORT);
object m;
number echoed = 0;
number until;
Engine.printLine("listening");
while (echoed < 10) {
    m = server.service(20);
    if (m != null and m.type == Network.MESSAGE_DATA) {
        server.send(m.peer, m.data + m.data);
        echoed++;
    }
}
Engine.printLine("echoed");
until = Engine.currentTime() + 7000;
while (Engine.currentTime() < until)
    idle.service(until - Engine.currentTime());
Engine.printLine("serving again");
while (true)
    server.service(20);
"""

CLIENT = """
object client = Network.Client.start("127.0.0.1", String.toNumber(argv[1]));
object m;
number got = 0;
number i;
while (m == null or m.type != Network.MESSAGE_CONNECT)
    m = client.service(20);
for (i = 0; i < 10; i++)
    client.send("hello");
while (got < 10) {
    m = client.service(20);
    if (m != null and m.type == Network.MESSAGE_DATA)
        got++;
}
Engine.printLine("done");
while (true)
    client.service(100);
"""


def get(port, path):
    """(HTTP status, body) of a GET on 127.0.0.1."""
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=5) as answer:
            return answer.status, answer.read().decode(), answer.headers.get("Content-Type")
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode(), e.headers.get("Content-Type")


def samples(text):
    """The samples of an exposition, by name with labels."""
    found = {}
    for line in text.splitlines():
        if line and not line.startswith("#"):
            name, value = line.rsplit(" ", 1)
            found[name] = float(value)
    return found


def promtool(text):
    done = subprocess.run(["promtool", "check", "metrics"], input=text, capture_output=True, text=True)
    return done.returncode, (done.stdout + done.stderr).strip()


def tcp_listening(pid):
    """The TCP ports a process listens on, from its sockets and the kernel's tables."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    listening = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for row in f.read().splitlines()[1:]:
                fields = row.split()
                if fields[3] == "0A" and fields[9] in inodes:
                    listening.append(int(fields[1].split(":")[1], 16))
    return listening


def start_server(server, env):
    """The echoing server started with its metrics on: it, its game port and its metrics port."""
    game_port, idle_port = ports.free_ports(2)
    metrics_port = ports.free_port(socket.SOCK_STREAM)
    script = SERVER.replace("GAME_PORT", str(game_port)).replace("IDLE_PORT", str(idle_port))
    host = Run(server, "finalserver.fe", script, env=dict(env, METRICS_PORT=str(metrics_port)))
    return host, game_port, metrics_port


def serving(game, server):
    host, game_port, metrics_port = start_server(server, {})
    client = None
    try:
        check(host.wait_line("listening") is not None, "the server listens")
        status, _, _ = get(metrics_port, "/readyz")
        check(status == 200, f"/readyz: ready once it listens ({status})")
        client = Run(game, "finalgame.fe", CLIENT, [str(game_port)])
        check(client.wait_line("done") is not None and host.wait_line("echoed") is not None,
              "ten messages went each way")
        status, text, kind = get(metrics_port, "/metrics")
        print("  scraped:\n" + "\n".join("    " + line for line in text.splitlines() if not line.startswith("#")))
        code, said = promtool(text)
        check(status == 200 and code == 0, f"/metrics passes promtool check metrics ({status}, {code}: {said})")
        check(kind == "text/plain; version=0.0.4; charset=utf-8", f"in Prometheus' text format ({kind})")
        got = samples(text)
        check(got.get("game_server_players") == 1, "one player")
        check((got.get("game_server_messages_received_total"), got.get("game_server_messages_sent_total"),
               got.get("game_server_received_bytes_total"), got.get("game_server_sent_bytes_total"))
              == (10, 10, 50, 100), "ten messages of 5 bytes in, ten of 10 bytes out")
        frames = got.get("game_server_script_frame_seconds_count", 0)
        check(frames >= 10 and got.get('game_server_script_frame_seconds_bucket{le="+Inf"}') == frames
              and 0 < got.get("game_server_script_frame_seconds_sum", 0) < frames * 0.1,
              f"the script's frames are timed ({frames:.0f} frames)")
        check(got.get("process_resident_memory_bytes", 0) > 1e6, "the server's memory")
        first = got.get("game_server_uptime_seconds", 0)
        time.sleep(0.3)
        later = samples(get(metrics_port, "/metrics")[1]).get("game_server_uptime_seconds", 0)
        check(0 < first < later, f"its uptime ({first:.2f} s, then {later:.2f} s)")
        status, _, _ = get(metrics_port, "/healthz")
        check(status == 200, f"/healthz: healthy while the script serves ({status})")
        # The script now waits without servicing its server for seven seconds.
        time.sleep(5.5)
        status, said, _ = get(metrics_port, "/healthz")
        check(status == 503 and host.process.poll() is None,
              f"/healthz: not healthy once the script has not serviced its server for five seconds ({status} {said!r})")
        check(host.wait_line("serving again") is not None, "the script serves again")
        time.sleep(0.3)
        check(get(metrics_port, "/healthz")[0] == 200, "/healthz: healthy again")
        check(get(metrics_port, "/nothing")[0] == 404, "other paths are not found")
    finally:
        for program in (client, host):
            if program is not None:
                program.kill()


def closing(game, server):
    host, game_port, metrics_port = start_server(server, {"SERVER_GRACE_SECONDS": "30"})
    client = None
    try:
        check(host.wait_line("listening") is not None, "the server listens")
        client = Run(game, "finalgame.fe", CLIENT, [str(game_port)])
        check(client.wait_line("done") is not None, "a player joined")
        host.process.send_signal(signal.SIGTERM)
        time.sleep(0.3)
        status, said, _ = get(metrics_port, "/readyz")
        check(status == 503 and said == "closing\n" and host.process.poll() is None,
              f"/readyz: not ready while the server is closing ({status} {said!r})")
    finally:
        for program in (client, host):
            if program is not None:
                program.kill()


def off_and_wrong(game, server):
    game_port, idle_port = ports.free_ports(2)
    script = SERVER.replace("GAME_PORT", str(game_port)).replace("IDLE_PORT", str(idle_port))
    host = Run(server, "finalserver.fe", script)
    try:
        check(host.wait_line("listening") is not None and tcp_listening(host.process.pid) == [],
              "without METRICS_PORT the server listens on no TCP port")
    finally:
        host.kill()
    taken = socket.socket()
    taken.bind(("0.0.0.0", 0))
    taken.listen(1)
    for value, said in (("metrics", "server: METRICS_PORT is not a port number: 'metrics'; serving no metrics\n"),
                        (str(taken.getsockname()[1]), f"server: cannot serve metrics on port "
                                                      f"{taken.getsockname()[1]} (Address already in use)\n")):
        host = Run(server, "finalserver.fe", script, env={"METRICS_PORT": value})
        try:
            check(host.wait_line("listening") is not None and host.errors() == said,
                  f"METRICS_PORT={value} is reported and the script runs ({host.errors()!r})")
        finally:
            host.kill()
    taken.close()


def main():
    game, server = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if shutil.which("promtool") is None:
        print("FAIL: promtool is missing (Debian's prometheus package, in scripts/debian-packages)")
        return 1
    return run_cases((serving, closing, off_and_wrong), game, server)


if __name__ == "__main__":
    sys.exit(main())

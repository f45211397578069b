#!/usr/bin/env python3
"""The script server under load beside the same echo server written in C, on 127.0.0.1.

Usage: run.py load BUILD [RATE...]
       run.py flood BUILD [BUILD...]

load:  32 ENet peers of one load client (load.c) send 32-byte reliable messages, each
       flushed at once, at each RATE in turn (messages a second in all; 20 000 to 140 000 by
       default) for STEP_MS, to the real `server` running bench/network_echo/echo_server.fe
       and to bench/network_echo/echo.c's server; every echo is timed. Prints, per rate and
       server, the echoes a second, their round trip's median and 99th percentile, the
       server's processor time as a share of one core and the most datagrams its socket
       dropped in a turn (the kernel's count, /proc/net/udp); then the highest rate each
       server holds (every message echoed, 99th percentile under 5 ms).
flood: 31 peers send FLOOD_RATE messages a second in all (100 each) while one more peer,
       a process of its own, sends as fast as the server answers it (1000 messages always
       in flight), and the same without that peer, to the C server and to the script
       server of each BUILD (an older one beside a newer, say). Prints the 31 peers'
       round-trip median and 99th percentile without and with the flood (which starts once
       they are connected, and lasts as long as they send), and how many messages a
       second the flooding peer got answered.

BUILD holds the built `server`. The servers take turns, TURNS (FLOOD_TURNS) times, the one
that goes first changing each turn; every figure is the median over the turns. cc and the
ENet headers build the C programs.
"""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ECHO = os.path.join(HERE, "..", "network_echo")
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests"))
import ports  # noqa: E402

QUIET_SDL = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}
TURNS = 3
FLOOD_TURNS = 5
STEP_MS = 2000
PEERS = 32
SIZE = 32
RATES = [20000, 40000, 60000, 80000, 100000, 120000, 140000]
HELD_P99_US = 5000
FLOOD_RATE = 3100
# The flooding peer outlasts the warm-up, the measurement and the drain of the others.
FLOOD_MS = 500 + STEP_MS + 1000


def udp_port_bound(port):
    with open("/proc/net/udp") as table:
        next(table)
        return any(line.split()[1].endswith(":%04X" % port) for line in table)


def socket_drops(port):
    """Datagrams the kernel dropped at the UDP socket on the port since it was made."""
    with open("/proc/net/udp") as table:
        next(table)
        for line in table:
            fields = line.split()
            if fields[1].endswith(":%04X" % port):
                return int(fields[12])
    return 0


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Server:
    """One of the two echo servers, listening on a port of its own."""

    def __init__(self, kind, build, tools, folder):
        self.port = ports.free_port()
        env = dict(os.environ)
        env.update(QUIET_SDL)
        if kind == "C":
            command = [os.path.join(tools, "echo"), "server", str(self.port)]
        else:
            with open(os.path.join(ECHO, "echo_server.fe")) as f:
                text = f.read().replace("@PORT@", str(self.port))
            with open(os.path.join(folder, "finalserver.fe"), "w") as f:
                f.write(text)
            command = [os.path.join(build, "server")]
        self.process = subprocess.Popen(command, cwd=folder, env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not udp_port_bound(self.port):
            if self.process.poll() is not None or time.monotonic() > deadline:
                sys.exit("the %s server never listened" % kind)
            time.sleep(0.01)

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def load(tools, *args):
    return subprocess.Popen([os.path.join(tools, "load"), *map(str, args)], stdout=subprocess.PIPE, text=True)


def measure(tools, server, peers, rate, once_connected=None):
    """(echoes a second, p50 µs, p99 µs, share of a core the server used, all echoed,
    datagrams the server's socket dropped); once the peers are connected, once_connected()
    is called, and what it returns is kept."""
    client = load(tools, "measure", server.port, peers, rate, STEP_MS, SIZE)
    if client.stdout.readline().strip() != "connected":
        sys.exit("the load client did not connect")
    kept = once_connected() if once_connected is not None else None
    used, started, dropped = cpu_seconds(server.process.pid), time.monotonic(), socket_drops(server.port)
    out = client.communicate(timeout=60)[0].split()
    share = (cpu_seconds(server.process.pid) - used) / (time.monotonic() - started)
    sent, echoed, p50, p99, _ = (int(x) for x in out)
    return (echoed * 1000.0 / STEP_MS, p50, p99, share, echoed == sent, socket_drops(server.port) - dropped), kept


def load_turn(kind, build, tools, rates):
    with tempfile.TemporaryDirectory() as folder:
        server = Server(kind, build, tools, folder)
        rows = [measure(tools, server, PEERS, rate)[0] for rate in rates]
        server.stop()
    return rows


def median_rows(turns):
    """Per rate, the median over the turns of each figure; all echoed only if in every turn,
    and the most dropped in a turn."""
    return [tuple(statistics.median(turn[i][k] for turn in turns) for k in range(4)) +
            (all(turn[i][4] for turn in turns), max(turn[i][5] for turn in turns))
            for i in range(len(turns[0]))]


def highest_held(rates, rows):
    held = [rate for rate, row in zip(rates, rows) if row[4] and row[2] < HELD_P99_US]
    return max(held) if held else 0


def run_load(build, tools, rates):
    turns = {"C": [], "script": []}
    for turn in range(TURNS):
        for kind in (("C", "script") if turn % 2 == 0 else ("script", "C")):
            turns[kind].append(load_turn(kind, build, tools, rates))
    rows = {kind: median_rows(turns[kind]) for kind in turns}
    print("%8s | %-44s | %-44s" % ("", "C server", "script server"))
    print("%8s | %9s %8s %8s %5s %8s  | %9s %8s %8s %5s %8s" % ("rate", "echoed/s", "p50 µs", "p99 µs", "CPU",
                                                                "dropped", "echoed/s", "p50 µs", "p99 µs", "CPU",
                                                                "dropped"))
    for i, rate in enumerate(rates):
        cells = []
        for kind in ("C", "script"):
            echoed, p50, p99, share, whole, dropped = rows[kind][i]
            cells.append("%9.0f %8.0f %8.0f %4.0f%% %8.0f%s" % (echoed, p50, p99, 100 * share, dropped,
                                                             " " if whole else "!"))
        print("%8d | %s | %s" % (rate, cells[0], cells[1]))
    c_held, script_held = highest_held(rates, rows["C"]), highest_held(rates, rows["script"])
    if not all(row[4] for kind in rows for row in rows[kind]):
        print("(! some messages were not echoed within a second of the end, in a turn at least)")
    print("highest rate held (all echoed, p99 under %d ms): C %d, script %d (%.0f%% of C)"
          % (HELD_P99_US // 1000, c_held, script_held, 100.0 * script_held / c_held if c_held else 0))


def flood_turn(kind, build, tools):
    """The 31 peers' figures without and with the flooding peer, which starts once they
    are connected and goes on until they are done; and its answers a second."""
    with tempfile.TemporaryDirectory() as folder:
        server = Server(kind, build, tools, folder)
        quiet, _ = measure(tools, server, PEERS - 1, FLOOD_RATE)
        flooded, flooder = measure(tools, server, PEERS - 1, FLOOD_RATE,
                                   lambda: load(tools, "flood", server.port, FLOOD_MS, SIZE))
        sent, answered = (int(x) for x in flooder.communicate(timeout=60)[0].split())
        server.stop()
    return quiet[1], quiet[2], flooded[1], flooded[2], answered * 1000.0 / FLOOD_MS, quiet[4] and flooded[4]


def run_flood(builds, tools):
    servers = [("C", None)] + [("script", build) for build in builds]
    turns = {server: [] for server in servers}
    for turn in range(FLOOD_TURNS):
        for server in servers[turn % len(servers):] + servers[:turn % len(servers)]:
            turns[server].append(flood_turn(server[0], server[1], tools))
    print("31 peers at %d messages a second in all, medians of %d turns" % (FLOOD_RATE, FLOOD_TURNS))
    print("%-30s | %8s %8s | %8s %8s | %10s | %s" % ("server", "quiet", "", "flooded", "", "flooder",
                                                     "p99 quiet/flooded, each turn"))
    print("%-30s | %8s %8s | %8s %8s | %10s |" % ("", "p50 µs", "p99 µs", "p50 µs", "p99 µs", "answered/s"))
    for server in servers:
        rows = turns[server]
        figures = [statistics.median(turn[k] for turn in rows) for k in range(5)]
        each = ", ".join("%d/%d" % (turn[1], turn[3]) for turn in rows)
        name = "C" if server[1] is None else "script, " + server[1][-22:]
        print("%-30s | %8.0f %8.0f | %8.0f %8.0f | %10.0f | %s%s" % (name, *figures, each,
              "" if all(turn[5] for turn in rows) else " (some messages never echoed)"))


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("load", "flood"):
        sys.exit(__doc__)
    builds = [os.path.abspath(build) for build in sys.argv[2:]] if sys.argv[1] == "flood" else None
    build = os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as tools:
        for source, program in ((os.path.join(HERE, "load.c"), "load"), (os.path.join(ECHO, "echo.c"), "echo")):
            subprocess.run(["cc", "-O2", source, "-o", os.path.join(tools, program), "-lenet"], check=True)
        if sys.argv[1] == "load":
            run_load(build, tools, [int(r) for r in sys.argv[3:]] or RATES)
        else:
            run_flood(builds, tools)


if __name__ == "__main__":
    main()

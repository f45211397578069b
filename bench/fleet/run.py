#!/usr/bin/env python3
"""How many arena matches one machine holds: N servers with two bot players each, N stepped up.

Usage: python3 bench/fleet/run.py [--build DIR] [--steps 1,2,4,...] [--seconds S] [--arena DIR] [--cores N]

For each N, N arena servers start on ports of 127.0.0.1, each with its metrics endpoint on,
and two `game --bot` players join each (SDL's dummy video and audio: the bots draw every
frame into memory, as a player's game draws into its window). After a few seconds to settle,
the processor time and memory of every server and bot are read from /proc over S seconds,
and the servers' metrics over the same stretch. Printed for each N, side by side:

- the servers' processor time per match, in thousandths of a core (median and highest),
  and the bots' per bot;
- each server's memory: resident (RSS), its proportional share (PSS, shared libraries split
  among the processes that map them) and its own anonymous memory, the part a container's
  memory accounting always charges to the pod;
- the states each server sends each player per second (the arena sends 20), the lowest of
  all servers, and the longest script frame (time between two services) seen, from the
  metrics;
- the bots' frame rate (the arena's game paces itself at 60), the lowest of all bots, from
  the frames and states each reports when it leaves;
- the machine's load (the 1-minute load average) at the end of the stretch.

The steps stop once the lowest states per second or frame rate has fallen below 90% of its
pace: that N is where the machine stops holding matches at full rate. The bots run on the
same machine, so they take most of the processor; on a machine of servers alone a match
costs the server column only. --cores N keeps every server and bot on the machine's first N
cores, a smaller machine inside this one, so that the fall can be found without taking
the whole machine.
"""
import argparse
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKOUT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(CHECKOUT, "tests"))
import ports  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
STATES_PER_SECOND = 20
FRAMES_PER_SECOND = 60
QUIET = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def memory_mib(pid):
    """(RSS, PSS, anonymous) in MiB, from smaps_rollup."""
    values = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            found = re.match(r"^(Rss|Pss|Anonymous):\s+(\d+) kB", line)
            if found:
                values[found.group(1)] = int(found.group(2)) / 1024
    return values.get("Rss", 0), values.get("Pss", 0), values.get("Anonymous", 0)


def scrape(port):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=5) as answer:
        text = answer.read().decode()
    samples = {}
    for line in text.splitlines():
        if line and not line.startswith("#"):
            name, value = line.rsplit(" ", 1)
            samples[name] = float(value)
    return samples


def longest_frame(before, after):
    """The upper bound of the highest histogram bucket that gained frames between two scrapes."""
    bounds = []
    for name, value in after.items():
        found = re.fullmatch(r'game_server_script_frame_seconds_bucket\{le="([^"]+)"\}', name)
        if found:
            bounds.append((float(found.group(1)), value - before.get(name, 0)))
    bounds.sort()
    total = bounds[-1][1] if bounds else 0
    for bound, count in bounds:
        if count == total:
            return bound
    return float("nan")


CORES = None      # the cores the servers and bots may run on; None: any


def keep_to_cores():
    if CORES is not None:
        os.sched_setaffinity(0, CORES)


class Match:
    def __init__(self, build, folder, index, game_port, metrics_port):
        self.game_port = game_port
        self.metrics_port = metrics_port
        env = dict(os.environ, **QUIET, SERVER_PORT=str(self.game_port), METRICS_PORT=str(self.metrics_port))
        env.pop("AGONES_SDK_HTTP_PORT", None)
        self.logs = []
        self.server = self.start([os.path.join(build, "server")], folder, env, f"server{index}")
        self.bots = []
        self.build = build
        self.folder = folder
        self.index = index

    def start(self, argv, folder, env, name):
        out = open(os.path.join(folder, f"{name}.out"), "w")
        self.logs.append(out.name)
        return subprocess.Popen(argv, cwd=folder, env=env, stdout=out, stderr=subprocess.STDOUT,
                                preexec_fn=keep_to_cores)

    def add_bots(self):
        env = dict(os.environ, **QUIET)
        for who in ("a", "b"):
            self.bots.append([self.start([os.path.join(self.build, "game"), "127.0.0.1", str(self.game_port), "--bot"],
                                         self.folder, env, f"bot{self.index}{who}"), None])

    def playing(self):
        """True once both bots have their first state; notes when each had it."""
        for bot, log in zip(self.bots, self.logs[1:]):
            if bot[1] is None:
                with open(log) as f:
                    if "arena: first state received" in f.read():
                        bot[1] = time.monotonic()
        return all(bot[1] is not None for bot in self.bots)

    def processes(self):
        return [self.server] + [bot for bot, _ in self.bots]

    def stop(self):
        """Stops the bots (each says how many frames it drew and states it took) and then the
        server. The bots' rates over their whole play."""
        rates = []
        for bot, started in self.bots:
            bot.send_signal(signal.SIGTERM)
        for bot, started in self.bots:
            try:
                bot.wait(timeout=30)
            except subprocess.TimeoutExpired:
                bot.kill()
                bot.wait()
        ended = time.monotonic()
        for (bot, started), log in zip(self.bots, self.logs[1:]):
            with open(log) as f:
                found = re.search(r"left after (\d+) frames of play, (\d+) states", f.read())
            if found and started is not None:
                rates.append((int(found.group(1)) / (ended - started), int(found.group(2)) / (ended - started)))
        self.server.send_signal(signal.SIGTERM)
        try:
            self.server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.server.kill()
        return rates


def wait_playing(match, deadline=60):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if match.playing():
            return True
        time.sleep(0.05)
    return False


def step(build, arena, n, seconds, settle):
    scratch = tempfile.mkdtemp(prefix=f"fleet-{n}-")
    folder = os.path.join(scratch, "arena")
    shutil.copytree(arena, folder)
    # Every port is chosen before any server starts, so that no two servers are given one.
    game_ports = ports.free_ports(n)
    metrics_ports = ports.free_ports(n, socket.SOCK_STREAM)
    matches = [Match(build, folder, i, game_ports[i], metrics_ports[i]) for i in range(n)]
    try:
        time.sleep(0.5)
        for match in matches:
            match.add_bots()
        joined = all(wait_playing(match) for match in matches)
        time.sleep(settle)
        before_cpu = {p.pid: cpu_seconds(p.pid) for m in matches for p in m.processes()}
        before_metrics = [scrape(m.metrics_port) for m in matches]
        started = time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - started
        after_cpu = {p.pid: cpu_seconds(p.pid) for m in matches for p in m.processes()}
        after_metrics = [scrape(m.metrics_port) for m in matches]
        memory = [memory_mib(m.server.pid) for m in matches]
        load = os.getloadavg()[0]
        servers = [1000 * (after_cpu[m.server.pid] - before_cpu[m.server.pid]) / elapsed for m in matches]
        bots = [1000 * (after_cpu[b.pid] - before_cpu[b.pid]) / elapsed for m in matches for b, _ in m.bots]
        states = [(a["game_server_messages_sent_total"] - b["game_server_messages_sent_total"]) / elapsed / 2
                  for a, b in zip(after_metrics, before_metrics)]
        frames = [longest_frame(b, a) for a, b in zip(after_metrics, before_metrics)]
        rates = [rate for m in matches for rate in m.stop()]
        return {
            "n": n, "joined": joined, "server_median": statistics.median(servers), "server_max": max(servers),
            "bot_median": statistics.median(bots), "rss": statistics.median(r for r, _, _ in memory),
            "pss": statistics.median(p for _, p, _ in memory), "anon": statistics.median(a for _, _, a in memory),
            "states": min(states), "frame": max(frames), "fps": min(f for f, _ in rates) if rates else 0,
            "bot_states": min(s for _, s in rates) if rates else 0, "load": load,
        }
    finally:
        for match in matches:
            for process in match.processes():
                if process.poll() is None:
                    process.kill()
                    process.wait()
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(CHECKOUT, "build"))
    parser.add_argument("--arena", default=os.path.join(CHECKOUT, "examples", "arena"))
    parser.add_argument("--steps", default="1,2,4,8,16,32,48,64")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--settle", type=float, default=5)
    parser.add_argument("--cores", type=int, help="run the servers and bots on the first N cores only")
    args = parser.parse_args()
    global CORES
    if args.cores:
        CORES = set(sorted(os.sched_getaffinity(0))[:args.cores])
    print(f"machine: {os.cpu_count()} cores, the matches on {len(CORES) if CORES else os.cpu_count()} of them; "
          f"{args.seconds:.0f} s measured after {args.settle:.0f} s to settle")
    print(f"{'matches':>7} {'server m/match':>15} {'bot m':>6} {'RSS MiB':>8} {'PSS MiB':>8} {'anon MiB':>9} "
          f"{'states/s':>9} {'longest frame':>14} {'bot fps':>8} {'bot states/s':>13} {'load':>6}")
    for n in (int(s) for s in args.steps.split(",")):
        r = step(os.path.abspath(args.build), os.path.abspath(args.arena), n, args.seconds, args.settle)
        print(f"{r['n']:>7} {r['server_median']:>7.1f} ({r['server_max']:>5.1f}) {r['bot_median']:>6.0f} "
              f"{r['rss']:>8.1f} {r['pss']:>8.1f} {r['anon']:>9.1f} {r['states']:>9.1f} "
              f"{r['frame'] * 1000:>11.1f} ms {r['fps']:>8.1f} {r['bot_states']:>13.1f} {r['load']:>6.1f}"
              + ("" if r["joined"] else "  (not every bot joined)"), flush=True)
        if r["states"] < 0.9 * STATES_PER_SECOND or r["fps"] < 0.9 * FRAMES_PER_SECOND or not r["joined"]:
            print(f"first fall at {n} matches: states per second or frame rate below 90% of their pace")
            break


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A real server keeps serving its real clients while another process attacks its port.

Usage: hostile_test.py CASE GAME SERVER

The server runs scripts/echo_server.fe; game processes run scripts/echo_game.fe, each one
client that checks every echo. Once all are connected, the attack starts while they keep
sending; they go on for a while after it ends.

flood:    flood.py sends hostile traffic for FLOOD_SECONDS beside three clients, and the
          server's resident memory is sampled all along. Besides the common checks, the
          server may never have more than 32 connections at once, and its memory must stop
          growing: the largest sample of the flood's last half may exceed the largest of
          its first half by at most GROWTH_KB.
stalled:  stalled.py connects STALLED_PEERS raw peers beside one client (the server's slots
          less the client's); each starts a message claiming 32 MiB and one claiming 60000
          bytes and finishes neither. The server's resident memory may grow by at most
          STALLED_GROWTH_KB while they hold on, and the server must disconnect every one
          of them within STALLED_SECONDS.
unfilled: unfilled.py sends, beside one client, a packet whose one 32-byte fragment
          claims to be 60000 bytes long: small enough that the allocator hands out
          reused heap memory rather than fresh zeroed pages, so old bytes would show.
Common checks: every client got every echo in order and intact and never lost its
connection; the server finished by itself without a word on standard error, and no
DataMessage it got carried bytes no one sent (a packet whose fragments did not cover the
length it claims arrives, but what the fragments left uncovered is zeros).

Cases named in known_failing.txt are skipped (exit status 77) unless the environment
holds ROBUSTNESS_RUN_KNOWN_FAILING=1.
"""
import os
import sys
import tempfile
import time

import harness

FLOOD_SECONDS = 15
CLIENT_MILLIS = 25000  # outlasts the flood, which starts once all are connected
LONGEST = 300  # bytes: no client and no packet of flood.py carries more
GROWTH_KB = 4096
STALLED_PEERS = 31
STALLED_SECONDS = 20
STALLED_GROWTH_KB = 64 * 1024
HUNG_AFTER = 120
SKIPPED = 77


def flood(port, host):
    seed = int.from_bytes(os.urandom(4), "little")
    process = harness.attack("flood.py", port, FLOOD_SECONDS, seed)
    samples = []
    while process.poll() is None:
        samples.append(harness.rss_kb(host.process.pid))
        time.sleep(0.25)
    print("flood.py (seed %d): %s" % (seed, process.communicate()[0].strip()))
    problems = [] if process.returncode == 0 else ["flood.py failed with status %s" % process.returncode]
    return problems + memory_problems(samples, harness.sanitized(host.process.pid))


def stalled(port, host):
    resting = harness.rss_kb(host.process.pid)
    process = harness.attack("stalled.py", port, STALLED_PEERS, STALLED_SECONDS)
    samples = []
    while process.poll() is None:
        samples.append(harness.rss_kb(host.process.pid))
        time.sleep(0.1)
    out = process.communicate()[0].strip()
    print("stalled.py: %s" % out)
    if process.returncode != 0 or None in samples or not samples:
        return ["stalled.py failed with status %s, or the server went" % process.returncode]
    print("server RSS: %d KiB at rest, at most %d KiB while the peers held on" % (resting, max(samples)))
    problems = []
    if max(samples) - resting > STALLED_GROWTH_KB:
        problems.append("the stalled messages took %d KiB of the server's memory" % (max(samples) - resting))
    if ": %d disconnected" % STALLED_PEERS not in out:
        problems.append("the server kept peers whose messages stalled")
    return problems


def unfilled(port, host):
    process = harness.attack("unfilled.py", port, 60000)
    print("unfilled.py: %s" % process.communicate(timeout=30)[0].strip())
    return [] if process.returncode == 0 else ["unfilled.py failed with status %s" % process.returncode]


CASES = {"flood": (flood, ["a", "b", "c"]), "stalled": (stalled, ["a"]), "unfilled": (unfilled, ["a"])}


def run(case, game, server):
    act, names = CASES[case]
    port = harness.free_udp_port()
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        harness.prepare(folder, "echo_server.fe", "echo_game.fe",
                        {"PORT": port, "CLIENTS": len(names), "SECONDS": HUNG_AFTER - 20, "LONGEST": LONGEST})
        hung_at = time.monotonic() + HUNG_AFTER
        host = harness.Program(server, folder, [], "server")
        if not harness.wait_listening(host, port, hung_at):
            host.kill()
            return ["the server never listened on port %d" % port]
        clients = [harness.Program(game, folder, [str(port), name, str(CLIENT_MILLIS)], "game " + name)
                   for name in names]
        for client in clients:
            if client.wait_for(r": connected$|: not connected", hung_at) != client.name[5:] + ": connected":
                problems.append("%s did not connect before the attack" % client.name)
        problems += act(port, host)
        if any(client.process.poll() is not None for client in clients):
            problems.append("a client ended before the attack did")

        for program in clients + [host]:
            if not program.finish(hung_at):
                problems.append("%s hung" % program.name)
        for client in clients:
            print(client.lines[-1] if client.lines else client.name + " printed nothing")
            problems += harness.compare(client, [
                client.name[5:] + ": connected",
                client.name[5:] + r": sent ([1-9]\d+), echoed \1, all in order and intact: true, "
                                  r"finished: true, connection lost: false",
            ])
        print("server: %s" % host.lines[1] if len(host.lines) > 1 else "server printed too little")
        problems += harness.compare(host, [
            "clients done: %d" % len(names),
            r"most connections at once: ([1-9]|[12]\d|3[012])",
            "more disconnects than connects: false",
            r"data carrying bytes no one sent: 0",
        ])
    return problems


def memory_problems(samples, sanitized):
    if None in samples:
        return ["the server was gone while the flood ran"]
    if len(samples) < 8:
        return ["too few samples of the server's memory: %s" % samples]
    first, last = max(samples[:len(samples) // 2]), max(samples[len(samples) // 2:])
    print("server RSS during the flood: %d KiB at the start, largest %d KiB in the first half, "
          "%d KiB in the second" % (samples[0], first, last))
    if sanitized:
        # AddressSanitizer holds freed memory back in quarantine, so its RSS climbs by design.
        print("(a sanitizer build: its memory figures say nothing about growth)")
        return []
    if last - first > GROWTH_KB:
        return ["the server's memory kept growing: %d KiB, then %d KiB" % (first, last)]
    return []


def known_failing():
    with open(os.path.join(harness.HERE, "known_failing.txt")) as f:
        return {line.strip() for line in f if line.strip() and not line.startswith("#")}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        sys.exit("usage: hostile_test.py {%s} GAME SERVER" % ",".join(CASES))
    case = sys.argv[1]
    if case in known_failing() and os.environ.get("ROBUSTNESS_RUN_KNOWN_FAILING") != "1":
        print("%s: skipped, listed in known_failing.txt" % case)
        sys.exit(SKIPPED)
    harness.report(case, run(case, os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])))


if __name__ == "__main__":
    main()

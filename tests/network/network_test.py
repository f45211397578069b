#!/usr/bin/env python3
"""Runs a real server and real game processes talking over ENet on 127.0.0.1.

Usage: network_test.py CASE GAME SERVER

For CASE, scripts/CASE_server.fe becomes finalserver.fe (with @PORT@ and @PORT2@ replaced
by free UDP ports chosen here) and scripts/CASE_game.fe becomes finalgame.fe, beside the
shared scripts/nettest.fe, in a fresh folder. Once the server listens, one game process
per role starts there with the arguments PORT PORT2 ROLE. Every process must print exactly
the lines below and nothing on standard error. The scripts bound their own waits with
deadlines on Engine.currentTime(); the limit here only catches a hung program.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import ports  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "scripts")
QUIET_SDL = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}
HUNG_AFTER = 110

CASES = {
    "handshake": {
        "server": [
            "constants 1 2 3",
            "idle service(0): nothing, at once",
            "first: ConnectMessage type 1 peer",
            "then: DataMessage type 3 peer data <on time>",
            "then: DataMessage type 3 peer data <second>",
            "one Peer object per message: true",
            "same sessionID: true",
            "sessionID of the connect: true",
            "then: DataMessage type 3 peer data <done>",
        ],
        "games": {
            "": [
                "first: ConnectMessage type 1",
                "then: DataMessage type 3 data <welcome>",
            ],
        },
    },
    "payloads": {
        "server": [
            "first: ConnectMessage",
            "DataMessage of 4 bytes, as sent: true",
            "DataMessage of 0 bytes, as sent: true",
            "DataMessage of 65536 bytes, as sent: true",
            "then: DataMessage type 3 peer data <done>",
        ],
        "games": {
            "": [
                "first: ConnectMessage",
                "DataMessage of 4 bytes, as sent: true",
                "DataMessage of 0 bytes, as sent: true",
                "DataMessage of 65536 bytes, as sent: true",
            ],
        },
    },
    "addresses": {
        "server": [
            "second server on the same port: nothing",
            "ports beyond the range: nothing, nothing, nothing",
            "ConnectMessage type 1 peer",
            "ConnectMessage type 1 peer",
            "DataMessage type 3 peer data <by address>",
            "DataMessage type 3 peer data <by name>",
        ],
        "games": {
            "": [
                "unresolvable name: nothing",
                "nobody listening: true",
                "by address: ConnectMessage",
                "ports beyond the range: nothing, nothing",
                "by name, port plus 0.9: ConnectMessage",
            ],
        },
    },
    "lifecycle": {
        "server": [
            "first disconnect has the sessionID of a: true",
            "dropped sends say so: true, to c: true",
            "Peer of a destroyed server: false",
            "destroyed server: nothing, flush true, send false, destroy true",
            "server made by the script: nothing, flush true, send false, destroy true",
            "to b: true",
            "b said bye: true",
        ],
        "games": {
            "a": [
                "a: ConnectMessage",
                "destroyed client: nothing, flush true, send false, destroy true",
                "client made by the script: nothing, flush true, send false, destroy true",
            ],
            "w": [
                "w: ConnectMessage",
                "w: DataMessage type 3 data <go>",
                "b: ConnectMessage",
                "b: DataMessage type 3 data <fresh>",
            ],
            "c": [
                "c: ConnectMessage",
                "c: DataMessage type 3 data <done>",
            ],
        },
    },
    "taken": {
        "server": [
            "own members: own function, 7",
            "module members: 123",
            "first: ConnectMessage type 1 peer",
            "then: ConnectMessage type 1 peer",
        ],
        "games": {
            "": [
                "first: ConnectMessage",
                "second: ConnectMessage",
            ],
        },
    },
    "limits": {
        "server": [
            "negative time-outs return at once: true",
            "limits out of range: false false false false",
            "limits in range: true true",
            "first: ConnectMessage",
            "send of 65537 bytes: false, of 65536: true",
            "raised: true",
            "send of 1048576 bytes: true, of one more: false",
            "DataMessage of 1048576 bytes, as sent: true",
            "at the most, send of 33554433 bytes: false",
            "then: DataMessage type 3 peer data <done>",
        ],
        "games": {
            "": [
                "negative time-outs return at once: true",
                "limits out of range: false false",
                "before the connection: false",
                "first: ConnectMessage",
                "send of 65537 bytes: false",
                "raised: true",
                "DataMessage of 65536 bytes, as sent: true",
                "DataMessage of 1048576 bytes, as sent: true",
                "send of 1048576 bytes: true, of one more: false",
                "then: true",
            ],
        },
    },
    "capacity": {
        "server": [
            "connections: 32",
            "distinct sessionIDs: 32",
        ],
        "games": {
            "": [
                "connected: 32, answered: 32",
                "33rd client connected: false",
            ],
        },
    },
}


def free_udp_ports(count):
    return ports.free_ports(count)


def game_name(role):
    return "game " + role if role else "game"


def udp_port_bound(port):
    with open("/proc/net/udp") as table:
        next(table)
        return any(line.split()[1].endswith(":%04X" % port) for line in table)


def start(program, folder, args, name):
    out = open(os.path.join(folder, name + ".out"), "wb")
    err = open(os.path.join(folder, name + ".err"), "wb")
    env = dict(os.environ)
    env.update(QUIET_SDL)
    return subprocess.Popen([program, *args], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                            stdout=out, stderr=err)


def read(folder, name, suffix):
    with open(os.path.join(folder, name + suffix), "rb") as f:
        return f.read().decode("latin-1")


def check(name, folder, expected):
    """Compares one process's output with what it should print; returns the complaints."""
    problems = []
    out = read(folder, name, ".out").splitlines()
    if out != expected:
        problems.append("%s printed:\n  %s\nexpected:\n  %s"
                        % (name, "\n  ".join(out), "\n  ".join(expected)))
    err = read(folder, name, ".err")
    if err:
        problems.append("%s wrote on standard error:\n%s" % (name, err))
    return problems


def run_case(case, game, server):
    spec = CASES[case]
    port, port2 = free_udp_ports(2)
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(SCRIPTS, case + "_server.fe")) as f:
            text = f.read().replace("@PORT2@", str(port2)).replace("@PORT@", str(port))
        with open(os.path.join(folder, "finalserver.fe"), "w") as f:
            f.write(text)
        shutil.copy(os.path.join(SCRIPTS, case + "_game.fe"), os.path.join(folder, "finalgame.fe"))
        shutil.copy(os.path.join(SCRIPTS, "nettest.fe"), folder)

        hung_at = time.monotonic() + HUNG_AFTER
        processes = {"server": start(server, folder, [], "server")}
        problems = []
        while not udp_port_bound(port):
            if processes["server"].poll() is not None or time.monotonic() > hung_at:
                problems.append("the server never listened on port %d" % port)
                break
            time.sleep(0.01)
        for role in spec["games"]:
            processes[game_name(role)] = start(game, folder, [str(port), str(port2), role],
                                               game_name(role))
        for name, process in processes.items():
            try:
                process.wait(timeout=max(0.0, hung_at - time.monotonic()))
            except subprocess.TimeoutExpired:
                problems.append("%s hung" % name)
        for process in processes.values():
            if process.poll() is None:
                process.kill()
                process.wait()

        problems += check("server", folder, spec["server"])
        for role, expected in spec["games"].items():
            problems += check(game_name(role), folder, expected)
        return problems


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        sys.exit("usage: network_test.py {%s} GAME SERVER" % ",".join(CASES))
    problems = run_case(sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]))
    for problem in problems:
        print(problem)
    print("%s: %s" % (sys.argv[1], "failed" if problems else "passed"))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()

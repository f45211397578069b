"""Ports for the servers that the tests start.

A port handed out for bind(0) comes from the ephemeral range, from which every client
socket of the tests running beside this one takes its own port too: one of them could
take it between the choice and the server's start. So the ports are chosen at random
below that range, and checked free when chosen.
"""
import random
import socket


def _ephemeral_start():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 32768


def free_ports(count, kind=socket.SOCK_DGRAM):
    """Distinct ports of the kind that nothing holds now."""
    top = _ephemeral_start()
    low = max(1024, top - 12000)
    chosen = []
    while len(chosen) < count:
        port = random.randrange(low, top)
        if port in chosen:
            continue
        with socket.socket(socket.AF_INET, kind) as s:
            try:
                s.bind(("", port))
            except OSError:
                continue
        chosen.append(port)
    return chosen


def free_port(kind=socket.SOCK_DGRAM):
    return free_ports(1, kind)[0]

#!/usr/bin/env python3
"""Connection requests from many source addresses to the ENet server on 127.0.0.1:PORT,
never followed up: what a server sees of a flood with forged sources.

Usage: handshake_flood.py PORT SECONDS [ADDRESSES [EVERY]]

Each of ADDRESSES (default 1000) addresses of 127.1.0.0/16 sends a connection request
with a fresh connect ID every EVERY seconds (default 0.2), for SECONDS: 5000 requests a
second by default. The server's answers are never acknowledged. All of it leaves one
socket, each datagram with its own source address (IP_PKTINFO). Prints what it sent.
"""
import socket
import struct
import sys
import time

import flood

IP_PKTINFO = 8  # Linux's, which Python's socket module does not name


def source(address):
    """The control message that sends a datagram from the given address."""
    return [(socket.IPPROTO_IP, IP_PKTINFO, struct.pack("@i4s4s", 0, socket.inet_aton(address), bytes(4)))]


def main():
    if len(sys.argv) not in (3, 4, 5):
        sys.exit("usage: handshake_flood.py PORT SECONDS [ADDRESSES [EVERY]]")
    target = ("127.0.0.1", int(sys.argv[1]))
    seconds = float(sys.argv[2])
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    every = float(sys.argv[4]) if len(sys.argv) > 4 else 0.2
    sources = [source("127.1.%d.%d" % (1 + i // 250, 1 + i % 250)) for i in range(count)]
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("0.0.0.0", 0))
        s.setblocking(False)
        start = time.monotonic()
        sent = 0
        while time.monotonic() < start + seconds:
            for i, control in enumerate(sources):
                s.sendmsg([flood.header(flood.NO_PEER, 0) + flood.connect_command(0x10000000 + sent)],
                          control, 0, target)
                sent += 1
                try:
                    while s.recv(65536):  # answers, left unacknowledged
                        pass
                except (BlockingIOError, ConnectionRefusedError):
                    pass
                # The requests of one round spread over its length.
                time.sleep(max(0.0, start + (sent / count) * every - time.monotonic()))
    print("sent %d connection requests from %d addresses in %.1f s" % (sent, count, time.monotonic() - start))


if __name__ == "__main__":
    main()

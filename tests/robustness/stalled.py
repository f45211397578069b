#!/usr/bin/env python3
"""Raw peers that each start large messages on the server on 127.0.0.1:PORT and never
finish them, then stay connected, answering everything the server asks to be
acknowledged, and wait to be let go.

Usage: stalled.py PORT PEERS SECONDS

Each of PEERS peers completes a handshake, then:
- on channel 0 starts a message claiming 32 MiB in 8193 fragments, and sends 8192 of them
  with one byte each, one in each 4 KiB page (48 to a datagram, some 200 KB in all);
- on channel 1 starts a message claiming 60000 bytes, small enough for any server to
  take, with the first of its 59 fragments, and sends no more of it.
Prints how many peers the server disconnected within SECONDS of their last fragment, and
after how long the last of them was.
"""
import select
import sys
import time

import enet_peer
import flood

BIG, PAGE = 32 * 1024 * 1024, 4096
SMALL, SMALL_FRAGMENT = 60000, 1024
PER_DATAGRAM = 48
DISCONNECT = 4


def start_big(peer):
    c = peer.connection
    pages = BIG // PAGE
    for first in range(0, pages, PER_DATAGRAM):
        commands = b"".join(flood.fragment_command(0, 1 + n, 1, pages + 1, n, BIG, n * PAGE, b"\x01")
                            for n in range(first, min(first + PER_DATAGRAM, pages)))
        peer.sock.sendto(flood.header(c.peer_id, c.session) + commands, peer.target)


def start_small(peer):
    c = peer.connection
    count = -(-SMALL // SMALL_FRAGMENT)
    peer.sock.sendto(flood.header(c.peer_id, c.session) +
                     flood.fragment_command(1, 1, 1, count, 0, SMALL, 0, b"\x02" * SMALL_FRAGMENT), peer.target)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: stalled.py PORT PEERS SECONDS")
    port, count, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    peers = []
    for i in range(count):
        peer = enet_peer.RawPeer(port)
        if not peer.connect(0x57A11 + i):
            sys.exit("the server did not answer handshake %d" % i)
        peers.append(peer)
    for peer in peers:
        start_big(peer)
        start_small(peer)
        # Room for the server to take one peer's datagrams before the next peer's come,
        # which a socket's buffer does not hold all at once.
        time.sleep(0.05)
    sent = time.monotonic()
    waiting = {peer.sock: peer for peer in peers}
    last = None
    while waiting and time.monotonic() < sent + seconds:
        readable, _, _ = select.select(list(waiting), [], [], 0.1)
        for sock in readable:
            peer = waiting[sock]
            datagram = sock.recv(65536)
            _, to_acknowledge = enet_peer.reliable_payloads(datagram)
            peer.acknowledge(to_acknowledge)
            if any(number == DISCONNECT for number, _, _, _ in flood.commands(datagram)[1]):
                del waiting[sock]
                last = time.monotonic() - sent
    for peer in peers:
        peer.close()
    print("%d peers started a %d-byte and a %d-byte message: %d disconnected within %g s%s"
          % (count, BIG, SMALL, count - len(waiting), seconds,
             ", the last after %.1f s" % last if last is not None else ""))


if __name__ == "__main__":
    main()

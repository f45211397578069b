#!/usr/bin/env python3
"""Sends hostile UDP traffic to an ENet server on 127.0.0.1 for a bounded time.

Usage: flood.py PORT SECONDS SEED [RATE]

RATE datagrams per second (default 3000) of these kinds, in turn:
- random bytes of random length, from empty to larger than ENet's 4096-byte buffer;
- ENet-like headers: cut short, with the compressed flag, naming random peer slots and
  sessions, carrying commands that are cut short or claim more data than they hold;
- connection requests from 64 source ports, each with a fresh connection ID. The server
  answers a request while it has a free slot; two thirds of the answers are acknowledged,
  which completes the handshake, so the server's script sees the connection. Over a
  completed connection come well-formed packets of random bytes (which the script sees as
  data) and malformed commands: unknown ones, channels beyond the connection's,
  fragments with absurd counts, offsets and lengths, lengths beyond the datagram. (A
  packet whose fragments do not fill the length it claims is unfilled.py's business.) The
  connection is never kept alive, so ENet times it out and the slot comes free again,
  to be taken by the flood once more.
Prints what it sent. Nothing here waits for the server: a request that gets no answer is
simply repeated later.
"""
import os
import random
import select
import socket
import struct
import sys
import time

SENT_TIME = 0x8000
COMPRESSED = 0x4000
ACKNOWLEDGE = 0x80
UNSEQUENCED = 0x40
CONTROL_CHANNEL = 0xFF
NO_PEER = 0xFFF
CONNECT, VERIFY_CONNECT, SEND_RELIABLE, SEND_FRAGMENT = 2, 3, 6, 8
SIZES = {1: 8, 2: 48, 3: 44, 4: 8, 5: 4, 6: 6, 7: 8, 8: 24, 9: 8, 10: 12, 11: 16, 12: 24}
REQUESTERS = 64


def header(peer_id, session, flags=SENT_TIME):
    """A datagram's header; its sent time only with the flag that says it is there."""
    if flags & SENT_TIME:
        return struct.pack(">HH", peer_id | (session << 12) | flags, int(time.monotonic() * 1000) & 0xFFFF)
    return struct.pack(">H", peer_id | (session << 12) | flags)


def connect_command(connect_id, index=0):
    """A connection request of the client's peer number index, as ENet makes it."""
    return struct.pack(">BBHHBB10I", CONNECT | ACKNOWLEDGE, CONTROL_CHANNEL, 1,
                       index, 0xFF, 0xFF, 1400, 32768, 2, 0, 0, 5000, 2, 2, connect_id, 0)


def commands(datagram):
    """(command, channel, sequence, body) of each whole command in a server's datagram,
    and the datagram's sent time."""
    if len(datagram) < 4:
        return 0, []
    peer_id, sent_time = struct.unpack_from(">HH", datagram)
    offset = 4 if peer_id & SENT_TIME else 2
    found = []
    while offset + 4 <= len(datagram):
        number, channel, sequence = struct.unpack_from(">BBH", datagram, offset)
        size = SIZES.get(number & 0x0F)
        if size is None or offset + size > len(datagram):
            break
        found.append((number & 0x0F, channel, sequence, datagram[offset + 4:offset + size]))
        offset += size
        if number & 0x0F in (6, 7, 8, 9, 12):  # the payload follows the command
            length = struct.unpack_from(">H", datagram, offset - 2)[0]
            offset += length
    return sent_time, found


class Connection:
    """One completed handshake, as the server's peer slot and session know it."""

    def __init__(self, sock, peer_id, session):
        self.sock, self.peer_id, self.session, self.sequence = sock, peer_id, session, 0

    def reliable(self, payload):
        self.sequence += 1
        return header(self.peer_id, self.session) + struct.pack(
            ">BBHH", SEND_RELIABLE | ACKNOWLEDGE, 0, self.sequence, len(payload)) + payload

    def malformed(self, rng):
        base = header(self.peer_id, self.session)
        choice = rng.randrange(7)
        if choice == 0:  # an unknown command
            return base + bytes([rng.choice([0, 13, 14, 15]) | ACKNOWLEDGE, 0]) + os.urandom(rng.randrange(40))
        if choice == 1:  # a channel the connection does not have
            return base + struct.pack(">BBHH", SEND_RELIABLE | ACKNOWLEDGE, rng.randrange(2, 256),
                                      rng.randrange(65536), 8) + os.urandom(8)
        if choice == 2:  # a payload longer than the datagram
            return base + struct.pack(">BBHH", SEND_RELIABLE | ACKNOWLEDGE, 0, self.sequence + 1,
                                      rng.randrange(100, 65536)) + os.urandom(rng.randrange(50))
        if choice == 3:  # a fragment with absurd numbers, or the first of two never followed
            count = rng.choice([0, 2, 1024 * 1024 + 1, 0xFFFFFFFF])
            total = rng.choice([0, 1, 4096, 32 * 1024 * 1024 + 1, 0xFFFFFFFF])
            return base + fragment_command(0, self.sequence + 1, self.sequence + 1, count,
                                           rng.choice([0, count, 0xFFFFFFFF]), total,
                                           rng.choice([0, total, 0xFFFFFFFF]), os.urandom(rng.randrange(64)))
        if choice == 4:  # a command cut short
            number = rng.randrange(1, 13)
            whole = struct.pack(">BBH", number | ACKNOWLEDGE, 0, self.sequence + 1) + os.urandom(SIZES[number])
            return base + whole[:rng.randrange(1, SIZES[number])]
        if choice == 5:  # well-formed unsequenced and unreliable packets of random bytes
            body = os.urandom(rng.randrange(200))
            return base + struct.pack(">BBHHH", (9 | UNSEQUENCED) if rng.randrange(2) else 7, 0, 0,
                                      rng.randrange(65536), len(body)) + body
        return base + struct.pack(">BBH", 5 | ACKNOWLEDGE, 0, self.sequence + 1) * 40  # many pings


def fragment_command(channel, sequence, start, count, number, total, offset, body):
    """One fragment of a reliable packet, as ENet frames it: its own sequence, the packet's
    first sequence and fragment count, its number, the packet's length and its offset."""
    return struct.pack(">BBHHHIIII", SEND_FRAGMENT | ACKNOWLEDGE, channel, sequence, start, len(body),
                       count, number, total, offset) + body


def random_datagram(rng):
    return os.urandom(rng.choice([0, 1, 2, 3, rng.randrange(4, 1500), rng.randrange(4097, 9000)]))


def headerish(rng):
    flags = rng.choice([0, SENT_TIME, COMPRESSED, SENT_TIME | COMPRESSED])
    peer_id = rng.choice([rng.randrange(32), NO_PEER, rng.randrange(NO_PEER)])
    base = header(peer_id, rng.randrange(4), flags)[:rng.choice([1, 2, 3, 4, 4, 4])]
    number = rng.randrange(16)
    tail = struct.pack(">BBH", number | rng.choice([0, ACKNOWLEDGE]), rng.choice([0, 1, CONTROL_CHANNEL]),
                       rng.randrange(65536)) + os.urandom(rng.randrange(60))
    return base + tail[:rng.randrange(len(tail) + 1)]


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit("usage: flood.py PORT SECONDS SEED [RATE]")
    target = ("127.0.0.1", int(sys.argv[1]))
    seconds, rng = float(sys.argv[2]), random.Random(int(sys.argv[3]))
    rate = int(sys.argv[4]) if len(sys.argv) == 5 else 3000
    requesters = []
    for _ in range(REQUESTERS):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        s.setblocking(False)
        requesters.append(s)
    stray = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    stray.bind(("127.0.0.1", 0))
    connections = []
    counts = dict.fromkeys(["random", "headers", "requests", "handshakes", "half-open", "data", "malformed"], 0)
    start = time.monotonic()
    end = start + seconds
    sent = 0
    while time.monotonic() < end and sent < rate * seconds:
        kind = sent % 8
        if kind in (0, 1):
            stray.sendto(random_datagram(rng), target)
            counts["random"] += 1
        elif kind in (2, 3):
            stray.sendto(headerish(rng), target)
            counts["headers"] += 1
        elif kind in (4, 5):
            rng.choice(requesters).sendto(header(NO_PEER, 0) + connect_command(rng.randrange(1 << 32)), target)
            counts["requests"] += 1
        elif connections:
            connection = rng.choice(connections)
            if kind == 6:
                connection.sock.sendto(connection.reliable(os.urandom(rng.randrange(300))), target)
                counts["data"] += 1
            else:
                connection.sock.sendto(connection.malformed(rng), target)
                counts["malformed"] += 1
        sent += 1
        readable, _, _ = select.select(requesters, [], [], 0)
        for s in readable:
            try:
                datagram = s.recv(65536)
            except (BlockingIOError, ConnectionRefusedError):
                continue
            sent_time, found = commands(datagram)
            for number, channel, sequence, body in found:
                if number != VERIFY_CONNECT:
                    continue
                peer_id, _, outgoing_session = struct.unpack_from(">HBB", body)
                if peer_id >= NO_PEER or outgoing_session > 3:
                    continue  # not an answer that this parse understands
                if rng.randrange(3) == 0:
                    counts["half-open"] += 1
                    continue
                s.sendto(header(peer_id, outgoing_session) +
                         struct.pack(">BBHHH", 1, CONTROL_CHANNEL, 0, sequence, sent_time), target)
                counts["handshakes"] += 1
                connections = connections[-200:] + [Connection(s, peer_id, outgoing_session)]
        time.sleep(max(0.0, start + sent / rate - time.monotonic()))
    print("sent for %.1f s: %s" % (time.monotonic() - start,
                                   ", ".join("%s %d" % item for item in counts.items())))


if __name__ == "__main__":
    main()

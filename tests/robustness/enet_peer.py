"""A raw ENet peer over a UDP socket of its own, for tests that need a client that does
what no real client does: choose its connect ID, give up half way through a handshake,
or speak from another address. It speaks just enough of the protocol (the framing of
flood.py) to connect, exchange reliable packets on channel 0 and disconnect.
"""
import socket
import struct
import sys
import time

import flood

ACKNOWLEDGE_COMMAND, DISCONNECT = 1, 4


def connect_id_of(datagram):
    """The connect ID of a client's connection request, or None for any other datagram."""
    if len(datagram) < 4:
        return None
    peer_id = struct.unpack_from(">H", datagram)[0]
    offset = 4 if peer_id & flood.SENT_TIME else 2
    if peer_id & 0x0FFF != flood.NO_PEER or len(datagram) < offset + 48:
        return None
    if datagram[offset] & 0x0F != flood.CONNECT:
        return None
    return struct.unpack_from(">I", datagram, offset + 40)[0]


def reliable_payloads(datagram):
    """The payloads of the reliable packets in a server's datagram, and the channel,
    sequence and sent time of every command there that asks for an acknowledgement."""
    if len(datagram) < 4:
        return [], []
    peer_id, sent_time = struct.unpack_from(">HH", datagram)
    offset = 4 if peer_id & flood.SENT_TIME else 2
    payloads, to_acknowledge = [], []
    while offset + 4 <= len(datagram):
        number, channel, sequence = struct.unpack_from(">BBH", datagram, offset)
        size = flood.SIZES.get(number & 0x0F)
        if size is None or offset + size > len(datagram):
            break
        if number & flood.ACKNOWLEDGE:
            to_acknowledge.append((channel, sequence, sent_time))
        length = 0
        if number & 0x0F in (6, 7, 8, 9, 12):
            length = struct.unpack_from(">H", datagram, offset + size - 2)[0]
        if number & 0x0F == flood.SEND_RELIABLE:
            payloads.append(datagram[offset + size:offset + size + length])
        offset += size + length
    return payloads, to_acknowledge


def connected(port, connect_id):
    """A RawPeer connected to the server on 127.0.0.1:port; ends the program with a message
    if the server never answers."""
    peer = RawPeer(port)
    if not peer.connect(connect_id):
        sys.exit("the server did not answer the connection request")
    return peer


class RawPeer:
    def __init__(self, port, address="127.0.0.1"):
        self.target = ("127.0.0.1", port)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((address, 0))
        self.connection = None

    def request(self, connect_id):
        """Sends a connection request and nothing more."""
        self.sock.sendto(flood.header(flood.NO_PEER, 0) + flood.connect_command(connect_id), self.target)

    def _datagrams(self, seconds):
        """The datagrams that arrive within the time, as they come."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.sock.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                yield self.sock.recv(65536)
            except socket.timeout:
                return

    def connect(self, connect_id, seconds=5):
        """Completes a handshake with the given connect ID; False if the server never answers."""
        self.request(connect_id)
        for datagram in self._datagrams(seconds):
            sent_time, found = flood.commands(datagram)
            for number, _, sequence, body in found:
                if number == flood.VERIFY_CONNECT:
                    peer_id, _, session = struct.unpack_from(">HBB", body)
                    self.connection = flood.Connection(self.sock, peer_id, session)
                    self.acknowledge([(flood.CONTROL_CHANNEL, sequence, sent_time)])
                    return True
        return False

    def acknowledge(self, commands):
        """Acknowledges each command in a datagram of its own, which carries no sent time
        (as ENet sends acknowledgements when it has nothing else to send)."""
        c = self.connection
        for channel, sequence, sent_time in commands:
            self.sock.sendto(flood.header(c.peer_id, c.session, 0) +
                             struct.pack(">BBHHH", ACKNOWLEDGE_COMMAND, channel, 0, sequence, sent_time),
                             self.target)

    def send(self, payload):
        self.sock.sendto(self.connection.reliable(payload), self.target)

    def receive(self, seconds):
        """The first reliable packet that arrives within the time, or None; everything the
        server asks to be acknowledged meanwhile is."""
        for datagram in self._datagrams(seconds):
            payloads, to_acknowledge = reliable_payloads(datagram)
            self.acknowledge(to_acknowledge)
            if payloads:
                return payloads[0]
        return None

    def disconnect(self):
        c = self.connection
        self.sock.sendto(flood.header(c.peer_id, c.session) +
                         struct.pack(">BBHI", DISCONNECT | flood.ACKNOWLEDGE, flood.CONTROL_CHANNEL, 2, 0),
                         self.target)

    def close(self):
        self.sock.close()

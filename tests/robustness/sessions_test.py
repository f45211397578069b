#!/usr/bin/env python3
"""Peers that try to pass for a player, and peers that hold the server's slots without
ever finishing a handshake, beside real players.

Usage: sessions_test.py CASE GAME SERVER

impostor: a real player (scripts/players_game.fe) joins a server that knows its players
          by sessionID (scripts/players_server.fe), through a relay here that reads the
          player's connect ID off the wire. A raw peer then connects with that same
          connect ID, asks the server who it is, and leaves. It must be nobody to the
          server, its leaving must not cost the player its place, and no two live
          connections may share a sessionID; the player then checks it is still itself.
lockout:  a game script abandons 40 connection attempts in a few milliseconds, and raw
          peers send 2000 connection requests they never follow up, from the player's
          own address and from others; right after, a real player must get in within
          LOCKOUT_SECONDS (it prints how long it took).
shared:   SHARED raw connections over one socket, as an ENet host with several peers
          makes them: they ask at once and are answered from one address and port, each
          sends "done X" (X its own letter) to scripts/echo_server.fe, and each must get
          its own message back.
backlog:  empty_flood.py sends BACKLOG_MESSAGES empty messages at once to a server that
          is busy for two seconds, then takes one a millisecond (scripts/slow_server.fe):
          the server's resident memory may grow by at most BACKLOG_GROWTH_KB until it ends.
queued:   a real player beside empty_flood.py, whose QUEUED_MESSAGES empty messages queue up
          in a server that is busy for two seconds, then takes one a millisecond
          (scripts/queued_server.fe); the server tells the player "go" as it starts on the
          queue, and the player's "ping" must come before half of the queue has gone.
swamped:  handshake_flood.py sends 5000 connection requests a second from 1000 source
          addresses, never followed up, for SWAMP_SECONDS; a real player who starts
          SWAMP_JOIN_AFTER seconds into the flood, and tries again as a game does, must
          have the server's welcome within SWAMPED_SECONDS.
"""
import socket
import struct
import threading
import time

import enet_peer
import flood
import harness

HUNG_AFTER = 120
LOCKOUT_SECONDS = 5
RAW_REQUESTS = 2000
BACKLOG_MESSAGES = 300000
BACKLOG_GROWTH_KB = 8 * 1024
QUEUED_MESSAGES = 4000
SHARED = 8
SWAMP_SECONDS = 12
SWAMP_JOIN_AFTER = 2
SWAMPED_SECONDS = 3


class Relay:
    """Forwards datagrams between one client and the server, noting the connect ID of
    every connection request that passes."""

    def __init__(self, server_port):
        self.outside = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.outside.bind(("127.0.0.1", 0))
        self.port = self.outside.getsockname()[1]
        self.inside = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.inside.connect(("127.0.0.1", server_port))
        self.client = None
        self.connect_ids = []
        self.running = True
        for source, forward in ((self.outside, self._to_server), (self.inside, self._to_client)):
            threading.Thread(target=self._pump, args=(source, forward), daemon=True).start()

    def _pump(self, source, forward):
        source.settimeout(0.2)
        while self.running:
            try:
                datagram, sender = source.recvfrom(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            forward(datagram, sender)

    def _to_server(self, datagram, sender):
        self.client = sender
        connect_id = enet_peer.connect_id_of(datagram)
        if connect_id is not None and connect_id not in self.connect_ids:
            self.connect_ids.append(connect_id)
        self.inside.send(datagram)

    def _to_client(self, datagram, _):
        if self.client is not None:
            self.outside.sendto(datagram, self.client)

    def close(self):
        self.running = False
        self.outside.close()
        self.inside.close()


def impostor(game, server, folder, port, hung_at):
    harness.prepare(folder, "players_server.fe", "players_game.fe", {"PORT": port})
    host = harness.start_server(server, folder, port, hung_at)
    if host is None:
        return ["the server never listened on port %d" % port]
    relay = Relay(port)
    player = harness.Program(game, folder, [str(relay.port), "alice"], "game alice")
    problems = []
    if player.wait_for(r"^alice: hello alice$", hung_at) is None or not relay.connect_ids:
        problems.append("the player never got in")
    else:
        print("the player's connect ID, read off the wire: %08x" % relay.connect_ids[0])
        raw = enet_peer.RawPeer(port)
        if not raw.connect(relay.connect_ids[0]):
            problems.append("the impostor's handshake was not answered")
        else:
            raw.send(b"whoami")
            answer = raw.receive(5)
            print("the impostor asked who it is: %r" % answer)
            if answer != b"nobody":
                problems.append("the server took the impostor for %r" % answer)
            raw.disconnect()
        raw.close()
    for program in (player, host):
        if not program.finish(hung_at):
            problems.append("%s hung" % program.name)
    relay.close()
    problems += harness.compare(player, ["alice: ConnectMessage", "alice: hello alice", "alice: check", "alice: alice"])
    problems += harness.compare(host, ["left: nobody", "finished: true"])
    return problems


def raw_requests(port, count):
    """Connection requests never followed up, from 64 ports of 127.0.0.1 and of two other
    addresses, in a few milliseconds."""
    peers = [enet_peer.RawPeer(port, address) for address in ("127.0.0.1", "127.0.0.2", "127.0.0.3")
             for _ in range(64)]
    for i in range(count):
        peers[i % len(peers)].request(0x10000 + i)
    for peer in peers:
        peer.close()


def lockout(game, server, folder, port, hung_at):
    harness.prepare(folder, "lockout_server.fe", "lockout_game.fe", {"PORT": port})
    host = harness.start_server(server, folder, port, hung_at)
    if host is None:
        return ["the server never listened on port %d" % port]
    problems = []
    burst = harness.Program(game, folder, [str(port), "burst"], "game burst")
    if burst.wait_for(r"^burst: abandoned 40$", hung_at) is None:
        problems.append("the game script did not abandon its attempts")
    raw_requests(port, RAW_REQUESTS)
    player = harness.Program(game, folder, [str(port), "player"], "game player")
    line = player.wait_for(r"^player: ", hung_at)
    print(line)
    for program in (burst, player, host):
        if not program.finish(hung_at):
            problems.append("%s hung" % program.name)
    problems += harness.compare(burst, ["burst: abandoned 40"])
    problems += harness.compare(player, [r"player: connected after (\d+) ms"])
    if line is not None and line.startswith("player: connected after "):
        waited = int(line.split()[3])
        if waited > LOCKOUT_SECONDS * 1000:
            problems.append("the player was kept out for %d ms" % waited)
    problems += harness.compare(host, ["players: 1"])
    return problems


def datagrams(sock, until):
    """(the client peer number it is for, the datagram) of each datagram that arrives
    before the monotonic deadline."""
    while time.monotonic() < until:
        sock.settimeout(max(0.01, until - time.monotonic()))
        try:
            datagram = sock.recv(65536)
        except socket.timeout:
            return
        yield struct.unpack_from(">H", datagram)[0] & 0x0FFF, datagram


def shared(game, server, folder, port, hung_at):
    harness.prepare(folder, "echo_server.fe", "echo_game.fe",
                    {"PORT": port, "CLIENTS": SHARED, "SECONDS": 60, "LONGEST": 300})
    host = harness.start_server(server, folder, port, hung_at)
    if host is None:
        return ["the server never listened on port %d" % port]
    target = ("127.0.0.1", port)
    letters = "abcdefgh"[:SHARED]
    connections, echoes = {}, {}
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.bind(("127.0.0.1", 0))
        for index in range(SHARED):
            sock.sendto(flood.header(flood.NO_PEER, 0) + flood.connect_command(0xC0DE00 + index, index), target)
        for index, datagram in datagrams(sock, time.monotonic() + 5):
            sent_time, found = flood.commands(datagram)
            for number, _, sequence, body in found:
                if number == flood.VERIFY_CONNECT and index not in connections:
                    peer_id, _, session = struct.unpack_from(">HBB", body)
                    connections[index] = flood.Connection(sock, peer_id, session)
                    sock.sendto(flood.header(peer_id, session) +
                                struct.pack(">BBHHH", 1, flood.CONTROL_CHANNEL, 0, sequence, sent_time), target)
            if len(connections) == SHARED:
                break
        for index, connection in connections.items():
            sock.sendto(connection.reliable(b"done " + letters[index].encode()), target)
        for index, datagram in datagrams(sock, time.monotonic() + 5):
            payloads, _ = enet_peer.reliable_payloads(datagram)
            echoes.setdefault(index, []).extend(payloads)
            if sum(map(len, echoes.values())) >= SHARED:
                break
    print("answered: %d of %d, echoes: %s" % (len(connections), SHARED, sorted(echoes.items())))
    problems = []
    for index, letter in enumerate(letters):
        if echoes.get(index) != [b"done " + letter.encode()]:
            problems.append("connection %s got %r back" % (letter, echoes.get(index)))
    if not host.finish(hung_at):
        problems.append("the server hung")
    problems += harness.compare(host, ["clients done: %d" % SHARED, "most connections at once: %d" % SHARED,
                                       "more disconnects than connects: false", "data carrying bytes no one sent: 0"])
    return problems


def backlog(game, server, folder, port, hung_at):
    harness.prepare(folder, "slow_server.fe", "swamped_game.fe", {"PORT": port})
    host = harness.start_server(server, folder, port, hung_at)
    if host is None:
        return ["the server never listened on port %d" % port]
    resting = harness.rss_kb(host.process.pid)
    attack = harness.attack("empty_flood.py", port, BACKLOG_MESSAGES)
    most = resting
    while host.process.poll() is None:
        most = max(most, harness.rss_kb(host.process.pid) or 0)
        time.sleep(0.05)
    print("empty_flood.py: %s" % attack.communicate()[0].strip())
    problems = [] if attack.returncode == 0 else ["empty_flood.py failed with status %s" % attack.returncode]
    if not host.finish(hung_at):
        problems.append("the server hung")
    print("server RSS: %d KiB at rest, at most %d KiB during the flood; %s" % (resting, most, host.transcript()))
    if most - resting > BACKLOG_GROWTH_KB:
        problems.append("the waiting messages took %d KiB of the server's memory" % (most - resting))
    problems += harness.compare(host, [r"messages taken: [1-9]\d*"])
    return problems


def queued(game, server, folder, port, hung_at):
    harness.prepare(folder, "queued_server.fe", "queued_game.fe", {"PORT": port})
    host = harness.start_server(server, folder, port, hung_at)
    if host is None:
        return ["the server never listened on port %d" % port]
    player = harness.Program(game, folder, [str(port)], "game player")
    problems = []
    if host.wait_for(r"^player in$", hung_at) is None:
        problems.append("the player never got in")
    else:
        attack = harness.attack("empty_flood.py", port, QUEUED_MESSAGES)
        print("empty_flood.py: %s" % attack.communicate()[0].strip())
        if attack.returncode != 0:
            problems.append("empty_flood.py failed with status %s" % attack.returncode)
    for program in (player, host):
        if not program.finish(hung_at):
            problems.append("%s hung" % program.name)
    print(host.transcript())
    problems += harness.compare(player, ["player: done"])
    problems += harness.compare(host, ["player in", r"player answered after (\d+) of the flood's messages",
                                       "flood messages taken: %d" % (QUEUED_MESSAGES + 1)])
    answer = host.wait_for(r"^player answered after ", hung_at)
    if answer is not None and int(answer.split()[3]) >= QUEUED_MESSAGES // 2:
        problems.append("the player's answer waited behind %s of the flood's messages" % answer.split()[3])
    return problems


def swamped(game, server, folder, port, hung_at):
    harness.prepare(folder, "lockout_server.fe", "swamped_game.fe", {"PORT": port})
    host = harness.start_server(server, folder, port, hung_at)
    if host is None:
        return ["the server never listened on port %d" % port]
    attack = harness.attack("handshake_flood.py", port, SWAMP_SECONDS)
    time.sleep(SWAMP_JOIN_AFTER)
    player = harness.Program(game, folder, [str(port)], "game player")
    line = player.wait_for(r"^player: ", hung_at)
    print(line)
    print("handshake_flood.py: %s" % attack.communicate(timeout=SWAMP_SECONDS + 30)[0].strip())
    problems = [] if attack.returncode == 0 else ["handshake_flood.py failed with status %s" % attack.returncode]
    for program in (player, host):
        if not program.finish(hung_at):
            problems.append("%s hung" % program.name)
    problems += harness.compare(player, [r"player: in after (\d+) ms, \d+ tries"])
    if line is not None and line.startswith("player: in after "):
        waited = int(line.split()[3])
        if waited > SWAMPED_SECONDS * 1000:
            problems.append("the flood kept the player out for %d ms" % waited)
    problems += harness.compare(host, ["players: 1"])
    return problems


CASES = {"backlog": backlog, "impostor": impostor, "lockout": lockout, "queued": queued, "shared": shared, "swamped": swamped}


if __name__ == "__main__":
    harness.run_cases(CASES, HUNG_AFTER)

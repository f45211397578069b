#!/usr/bin/env python3
"""Completes one ENet handshake with the server on 127.0.0.1:PORT, then sends a packet in
a single fragment of 32 bytes that claims a total length of CLAIMED bytes. Nothing else
is ever sent for that packet, so no more than 32 of its bytes exist anywhere.

Usage: unfilled.py PORT CLAIMED
"""
import sys

import enet_peer
import flood


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: unfilled.py PORT CLAIMED")
    port, claimed = int(sys.argv[1]), int(sys.argv[2])
    peer = enet_peer.connected(port, 0x5EED)
    c = peer.connection
    fragment = b"unfilled" * 4
    peer.sock.sendto(flood.header(c.peer_id, c.session) + flood.fragment_command(0, 1, 1, 1, 0, claimed, 0, fragment),
                     peer.target)
    peer.close()
    print("sent one fragment of %d bytes claiming %d" % (len(fragment), claimed))


if __name__ == "__main__":
    main()

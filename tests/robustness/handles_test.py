#!/usr/bin/env python3
"""Handles that a hostile script misuses: of one kind used as another.

Usage: handles_test.py CASE GAME SERVER

foreign:  a server script whose own Engine.Image is the parent of its own Network.Peer
          (scripts/foreign_server.fe) while a real client connects and sends: no native
          takes the script's objects, or a connection's handle, for an image.
Every program must print exactly the lines given here and nothing on standard error.
"""
import os
import shutil
import struct
import sys
import tempfile
import time

import harness

HUNG_AFTER = 120


def write_bmp(path, width=64, height=64):
    """A 24-bit BMP of a red, green and blue gradient."""
    row = bytearray()
    for y in range(height):
        for x in range(width):
            row += bytes((x * 4 % 256, y * 4 % 256, 200))
        row += b"\0" * (-len(row) % 4)
    pixels = bytes(row)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def prepare(folder, scripts, values):
    """The scripts (pairs of a name in scripts/ and the name to give it) with @NAME@
    replaced by values, beside nettest.fe and tiny.bmp."""
    for source, target in scripts:
        with open(os.path.join(harness.SCRIPTS, source)) as f:
            text = f.read()
        for name, value in values.items():
            text = text.replace("@%s@" % name, str(value))
        with open(os.path.join(folder, target), "w") as f:
            f.write(text)
    shutil.copy(harness.NETTEST, folder)
    write_bmp(os.path.join(folder, "tiny.bmp"))


def serve(game, server, folder, port, hung_at, game_lines, server_lines):
    """Runs the server, then one game against it, both to their end."""
    host = harness.Program(server, folder, [], "server")
    if not harness.wait_listening(host, port, hung_at):
        host.kill()
        return ["the server never listened on port %d" % port]
    player = harness.Program(game, folder, [str(port)], "game")
    problems = []
    for program in (player, host):
        if not program.finish(hung_at):
            problems.append("%s hung" % program.name)
    return problems + harness.compare(player, game_lines) + harness.compare(host, server_lines)


def foreign(game, server, folder, port, hung_at):
    prepare(folder, [("foreign_server.fe", "finalserver.fe"), ("foreign_game.fe", "finalgame.fe")],
            {"PORT": port, "MILLIS": 4000})
    return serve(game, server, folder, port, hung_at, ["client: ConnectMessage"], [
        "screen opened: true",
        "loadImage with the script's own Image gives null: true",
        "the script's own objects drew and sent nothing",
        "messages: 0",
        "done",
    ])


CASES = {"foreign": foreign}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        sys.exit("usage: handles_test.py {%s} GAME SERVER" % ",".join(CASES))
    with tempfile.TemporaryDirectory() as folder:
        problems = CASES[sys.argv[1]](os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]),
                                      folder, harness.free_udp_port(), time.monotonic() + HUNG_AFTER)
    for problem in problems:
        print(problem)
    print("%s: %s" % (sys.argv[1], "failed" if problems else "passed"))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()

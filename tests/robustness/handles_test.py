#!/usr/bin/env python3
"""Handles that a hostile or careless script misuses: of one kind used as another, used
after they were released, and dropped without being released.

Usage: handles_test.py CASE GAME SERVER

foreign:  a server script whose own Engine.Image is the parent of its own Network.Peer
          (scripts/foreign_server.fe) while a real client connects and sends: no native
          takes the script's objects, or a connection's handle, for an image.
released: a server script (scripts/released_server.fe) hands handles of one kind where
          another is wanted, destroys and unloads handles twice and uses them afterwards,
          drops a server and an image to be collected, keeps Peers beyond their servers,
          and ends with handles alive; two real clients check what reached them.
dropped:  a game script (scripts/dropped_game.fe) makes and drops clients, servers, images
          and turned copies, WARM of each and then COUNT more, with at most DESCRIPTORS
          file descriptors open: none may fail, and the open descriptors and the resident
          memory after the second round must be those after the first (memory within
          GROWTH_KB).
Every program must print exactly the lines given here and nothing on standard error.
"""
import os
import resource
import shutil
import struct

import harness

HUNG_AFTER = 120
WARM = 300
COUNT = 2000
DESCRIPTORS = 256
GROWTH_KB = 4096
PAUSE_MS = 3000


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
        "drawImage of the script's own Image: Error: Engine.drawImage takes an Engine.Image, not an object of class Image",
        "drawImage of the script's own Peer: Error: Engine.drawImage takes an Engine.Image, not an object of class Peer",
        "the script's own objects drew and sent nothing",
        "messages: 0",
        "done",
    ])


def released(game, server, folder, port, hung_at):
    prepare(folder, [("released_server.fe", "finalserver.fe"), ("released_game.fe", "finalgame.fe")],
            {"PORT": port})
    return serve(game, server, folder, port, hung_at, [
        "first: ConnectMessage",
        "first: DataMessage type 3 data <from the first server>",
        "second: ConnectMessage",
        "second: DataMessage type 3 data <from the second server>",
        "then first: nothing, second: nothing",
    ], [
        "screen opened: true",
        "first client: ConnectMessage",
        "destroyed server: service gives null: true",
        "port free after destroy: true",
        "second client: ConnectMessage",
        "second client: DataMessage <received>",
        "port free after the server was collected: true",
        "a copy of an image is empty: true",
        "the image after its copy went: 64x64",
        "unloaded image: width 0, height 0, rotate gives null: true, getColor 0",
        "turned copy: 64x64",
        "destroyed client: service gives null: true",
        "done",
    ])


def descriptors(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except (FileNotFoundError, ProcessLookupError):
        return None


def dropped(game, server, folder, port, hung_at):
    prepare(folder, [("dropped_game.fe", "finalgame.fe")],
            {"PORT": port, "WARM": WARM, "COUNT": COUNT, "PAUSE": PAUSE_MS})
    # A sanitizer's quarantine keeps freed memory from being used again for a while, which
    # would read as growth here; without it the sanitized program's memory stays flat too.
    env = dict(harness.QUIET_SDL)
    env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(DESCRIPTORS, hard), hard))
    try:
        player = harness.Program(game, folder, [], "game", env=env)
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    problems = []
    readings = []
    for line in ("^warm-up: ", "^rounds: "):
        if player.wait_for(line, hung_at) is None:
            break
        readings.append((descriptors(player.process.pid), harness.rss_kb(player.process.pid)))
    if not player.finish(hung_at):
        problems.append("the game hung")
    problems += harness.compare(player, ["warm-up: 0 failed", "rounds: 0 failed"])
    if len(readings) == 2 and None not in readings[0] + readings[1]:
        (fds_warm, rss_warm), (fds_end, rss_end) = readings
        print("after %d of each: %d descriptors, %d KiB; after %d more: %d descriptors, %d KiB"
              % (WARM, fds_warm, rss_warm, COUNT, fds_end, rss_end))
        if fds_end != fds_warm:
            problems.append("open descriptors went from %d to %d" % (fds_warm, fds_end))
        if rss_end - rss_warm > GROWTH_KB:
            problems.append("resident memory grew from %d KiB to %d KiB" % (rss_warm, rss_end))
    else:
        problems.append("the game's descriptors and memory could not be read: %s" % readings)
    return problems


CASES = {"foreign": foreign, "released": released, "dropped": dropped}


if __name__ == "__main__":
    harness.run_cases(CASES, HUNG_AFTER)

#!/usr/bin/env python3
"""A match of the arena demo: its server and two bots of different levels on 127.0.0.1.

Usage: arena_match.py GAME SERVER ARENA_FOLDER

The arena folder is copied to a scratch folder with a port.fe naming a free UDP port. Under
a private Xvfb, player A, a bot of the top level, plays a fixed number of frames while
player B, a bot of the beginners' level, plays on; a screenshot of a game window is taken
mid-match, and each window's title must name its player and bot level. A's final score
line must show it ahead of B. Afterwards B is killed, and the server must report that it
dropped B's player. Every wait has a deadline, so a hung program fails the test instead of
stalling it.
"""
import os
import re
import signal
import sys

from arena import Program, check, finish, free_udp_port, game_window, scratch_arena, screenshot, \
    start_display, window_titles

FRAMES = 1200


def near(colour, target, slack=24):
    return all(abs(a - b) <= slack for a, b in zip(colour, target))


def check_screenshot(env, folder):
    window = game_window(env)
    check(window is not None, "a game window is on the display")
    if window is None:
        return
    seen = [p for row in screenshot(env, window, os.path.join(folder, "screenshot.png")) for p in row]
    check(len(set(seen)) > 20, "the screenshot is not blank")
    # The flat colours inside the sprites of make_assets.sh: two ship bodies and the coin.
    for name, rgb in (("red ship", (224, 72, 72)), ("blue ship", (72, 120, 232)),
                      ("coin", (240, 176, 32))):
        check(sum(1 for p in seen if near(p, rgb)) >= 8, f"the screenshot shows the {name}")


def main():
    game, server_program, arena = (os.path.abspath(a) for a in sys.argv[1:4])
    port = free_udp_port()
    scratch, folder = scratch_arena(arena, "arena-match-", port)
    xvfb, display = start_display()
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
    programs = []
    try:
        server = Program("server", [server_program], folder, dict(env, SDL_VIDEODRIVER="dummy"))
        programs.append(server)
        check(server.wait_for(f"^arena server: listening on port {port}$") is not None,
              "the server listens on the free port")
        a = Program("a", [game, "127.0.0.1", str(port), "--bot-level", "3", "--frames", str(FRAMES)],
                    folder, env)
        programs.append(a)
        check(a.wait_for("^arena: first state received$") is not None, "A connected and got a state")
        b = Program("b", [game, "127.0.0.1", str(port), "--bot"], folder, env)
        programs.append(b)
        check(b.wait_for("^arena: first state received$") is not None, "B connected and got a state")
        slot_b = b.wait_for(r"^arena: playing as player \d$")
        check(slot_b is not None, "B was given a player")
        check(window_titles(env, 2) == ["Arena - player 1 (bot, level 3)", "Arena - player 2 (bot, level 1)"],
              "the windows are named after their players and bot levels")

        check_screenshot(env, folder)

        done = a.wait_for(r"^arena: left after \d+ frames of play")
        check(done is not None and done.startswith(f"arena: left after {FRAMES} frames of play"),
              f"A played {FRAMES} frames and left")
        final = a.wait_for(r"^arena: final score: ")
        scores = re.fullmatch(r"arena: final score: P1 (\d+) \(you\), P2 (\d+)", final or "")
        check(scores is not None and int(scores[1]) > 0, f"A scored ({final})")
        check(scores is not None and int(scores[1]) > int(scores[2]),
              "the bot of level 3 is ahead of the bot of level 1")
        joined = [l for l in server.lines() if re.fullmatch(r"arena server: player \d joined", l)]
        check(len(joined) == 2, "the server seated both players")

        b.stop(signal.SIGKILL)
        if slot_b is not None:
            player = slot_b.split()[-1]
            check(server.wait_for(f"^arena server: player {player} left \\(connection lost\\)$")
                  is not None, "the server dropped the killed player")
        server.stop(signal.SIGTERM)
        check(server.process.returncode == 0 and
              re.fullmatch(r"server: stopped on SIGTERM, \d+ peers? disconnected\n", server.errors()),
              "the server stops on TERM and says so")
        check(a.errors() == "", "A wrote nothing on standard error")
    finally:
        for p in programs:
            p.stop()
        xvfb.kill()
        xvfb.wait()
    return finish(scratch)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The arena demo as a player and a server operator meet it: the real game and server
programs on the arena's scripts, in a scratch copy of its folder.

Usage: arena_test.py CASE GAME SERVER ARENA_FOLDER [CHECKOUT]

settings:      a port.fe, SERVER_PORT or limit of the match that is wrong is reported and
               the server does not start (status 1); a port in use is reported with the
               library's reason; SERVER_PORT comes before port.fe.
help:          game --help lists the options without opening a window; bad options and
               addresses are refused with a word on what is wrong.
interpolation: where the game draws a ship and a bullet at each frame between two states,
               and that a packet it cannot use changes nothing (interpolation.fe, whose
               output must be interpolation.out).
effects:       the shots, hits and coins picked up that each state brings, for the sound
               effects, and that the game finds its three sounds (effects.fe, whose output
               must be effects.out).
hostile:       a server that sends broken packets between good states leaves the game
               playing; a client that sends broken packets from six connections leaves the
               arena's server serving a real player.
reconnect:     a game that lost its server and got it back counts its attempts from one
               again; a server gone for good moves the game on to its --also server, or
               to the address the player types into the window.
audio:         the status bar offers the music when there is audio, and says there is none
               when the audio device cannot be opened.
play:          scripts/play.sh --bot from CHECKOUT: a short start line, two titled windows
               side by side within a screen 1280 pixels wide, the final score when the
               player leaves, nothing else.
paste:         scripts/play.sh alone: its start line ends with a command that, pasted into
               a shell elsewhere, opens a second player's game on the same server.
fleet:         the arena's whole life in a fleet, with the stand-in for Agones' SDK server
               (tests/hosts/sdk_stand_in.py): ready once it listens, allocated, two bots
               tracked as they join and leave, the match over once the arena has stayed
               empty, then shutdown and the end of the server.
closing:       a server stopped by TERM while a player plays, with a grace time: the player's
               window says the server is closing while the match runs on, and the player is
               let go when the grace time is up; a match with a score limit ends, its players
               are told and a new one begins.
"""
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import time

from arena import Font, Program, check, finish, free_udp_port, game_windows, scratch_arena, screenshot, \
    start_display, window_geometry, window_title, window_titles, xdotool

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "hosts"))
from sdk_stand_in import StandIn  # noqa: E402
QUIET = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}


def programs_env(**extra):
    return dict(os.environ, **extra)


def run(argv, folder, env, timeout=60):
    done = subprocess.run(argv, cwd=folder, env=env, capture_output=True, text=True, timeout=timeout)
    return done.stdout, done.stderr, done.returncode


def settings(game, server, arena, scratch, folder, display_env):
    expected = "; it should hold a line such as \"return 5000;\""
    cases = [
        ("return 5000", "it does not run: Parse Error: on line 1 in \"./port.fe\" (syntax error, "
                        "unexpected end of file, expecting ';')"),
        ('return "5000";', 'it returns the text "5000", not a number'),
        ("return 70000;", "it returns 70000, not a port from 1 to 65535"),
        ("return 0;", "it returns 0, not a port from 1 to 65535"),
        ("return 4470.5;", "it returns 4470.500000, not a port from 1 to 65535"),
        ("", "it returns nothing"),
        ("return [ 5000 ];", "it returns [ 5000 ], not a number"),
        ("number zero = 0;\nreturn 1 / zero;", "it does not run: Divide By Zero Error"),
    ]
    for text, why in cases:
        with open(os.path.join(folder, "port.fe"), "w") as f:
            f.write(text + "\n")
        out, err, rc = run([server], folder, programs_env(**QUIET), timeout=10)
        check((out, err, rc) == (f"arena server: cannot use port.fe: {why}{expected}\n", "", 1),
              f"port.fe holding {text!r} is reported and the server does not start, with status 1 "
              f"(got {out!r}, {err!r}, {rc})")
    port = free_udp_port()
    with open(os.path.join(folder, "port.fe"), "w") as f:
        f.write(f"return {port};\n")
    first = Program("first", [server], folder, programs_env(**QUIET))
    try:
        check(first.wait_for(f"^arena server: listening on port {port}$") is not None, "a server takes the port")
        out, err, rc = run([server], folder, programs_env(**QUIET), timeout=10)
        check(out == f"arena server: cannot listen on port {port}: Address already in use; SERVER_PORT=5000 in the "
                     "environment, or a file port.fe beside finalserver.fe holding \"return 5000;\", moves the "
                     "server to port 5000\n" and rc == 1,
              f"a second server says why it cannot listen, and ends with status 1 (got {out!r}, {rc})")
    finally:
        first.stop(signal.SIGTERM)
    # The environment's settings: SERVER_PORT before port.fe, and the match's limits.
    wrong = [({"SERVER_PORT": "4470x"}, 'SERVER_PORT must be a port number from 1 to 65535, not "4470x"'),
             ({"SERVER_PORT": "0"}, 'SERVER_PORT must be a port number from 1 to 65535, not "0"'),
             ({"ARENA_IDLE_SECONDS": "-1"}, 'ARENA_IDLE_SECONDS must be a whole number from 0 to 86400, not "-1"'),
             ({"ARENA_SCORE_LIMIT": "ten"}, 'ARENA_SCORE_LIMIT must be a whole number from 0 to 1000000, not "ten"'),
             ({"ARENA_TIME_LIMIT": "1.5"}, 'ARENA_TIME_LIMIT must be a whole number from 0 to 86400, not "1.5"')]
    for settings, why in wrong:
        out, err, rc = run([server], folder, programs_env(**QUIET, **settings), timeout=10)
        check((out, err, rc) == (f"arena server: {why}\n", "", 1),
              f"{settings} is reported and the server does not start, with status 1 (got {out!r}, {err!r}, {rc})")
    port = free_udp_port()
    chosen = Program("chosen", [server], folder, programs_env(**QUIET, SERVER_PORT=str(port)))
    try:
        check(chosen.wait_for(f"^arena server: listening on port {port}$") is not None,
              "SERVER_PORT chooses the port, before port.fe")
    finally:
        chosen.stop(signal.SIGTERM)


def help_case(game, server, arena, scratch, folder, display_env):
    out, err, rc = run([game, "--help"], folder, programs_env(**QUIET))
    check(rc == 0 and out.startswith("usage: game [HOST[:PORT]] [PORT] [options]"), "--help gives the usage")
    for option in ("--bot ", "--bot-level N", "--also HOST[:PORT]", "--frames N", "--help"):
        check(f"\n  {option}" in out, f"--help lists {option.strip()}")
    check("connecting" not in out and err == "", "--help starts nothing")
    refused = [
        (["--bot-level", "7"], "--bot-level takes a level from 1 to 3"),
        (["--bot-level"], "--bot-level takes a level from 1 to 3"),
        (["--frames", "ten"], "--frames takes a number of frames"),
        (["--also", "host:port"], "--also takes a server address (HOST or HOST:PORT)"),
        (["--fast"], "unknown option --fast"),
        (["example.org:99999"], "example.org:99999 is not a server address (HOST or HOST:PORT)"),
        (["example.org", "4470x"], "4470x is not a port (1 to 65535)"),
    ]
    for args, why in refused:
        out, err, rc = run([game, *args], folder, programs_env(**QUIET))
        check((out, rc) == (f"arena: {why}; game --help lists the options\n", 0),
              f"game {' '.join(args)} is refused (got {out!r})")


def script_case(program, name, script, folder, what):
    """Runs NAME.fe of this folder as the program's script in the arena's copy; what it
    prints must be NAME.out."""
    shutil.copy(os.path.join(HERE, name + ".fe"), os.path.join(folder, script))
    out, err, rc = run([program], folder, programs_env(**QUIET))
    with open(os.path.join(HERE, name + ".out")) as f:
        expected = f.read()
    check((out, err, rc) == (expected, "", 0), what)
    if out != expected:
        print("--- printed:\n" + out + err)


def interpolation(game, server, arena, scratch, folder, display_env):
    script_case(server, "interpolation", "finalserver.fe", folder,
                "the positions drawn frame by frame are those of interpolation.out")


def effects(game, server, arena, scratch, folder, display_env):
    script_case(game, "effects", "finalgame.fe", folder,
                "the shots, hits and coins each state brings are those of effects.out")


def hostile(game, server, arena, scratch, folder, display_env):
    port = free_udp_port()
    with open(os.path.join(folder, "port.fe"), "w") as f:
        f.write(f"return {port};\n")
    # Broken states for the game.
    liar_folder = os.path.join(scratch, "liar")
    shutil.copytree(folder, liar_folder)
    shutil.copy(os.path.join(HERE, "scripts", "hostile_server.fe"), os.path.join(liar_folder, "finalserver.fe"))
    liar = Program("liar", [server], liar_folder, programs_env(**QUIET))
    player = None
    try:
        check(liar.wait_for("^hostile server: listening$") is not None, "the hostile server listens")
        player = Program("player", [game, "127.0.0.1", str(port), "--bot", "--frames", "120"], folder, display_env)
        left = player.wait_for(r"^arena: left after \d+ frames of play")
        check(left is not None and left.startswith("arena: left after 120 frames of play"),
              "the game plays on through broken packets and leaves when it is done")
        check(player.wait() == 0 and player.errors() == "", "the game ends normally, without a word on stderr")
    finally:
        for p in (liar, player):
            if p is not None:
                p.stop()
    # Broken packets for the server.
    host = Program("server", [server], folder, programs_env(**QUIET))
    player = None
    try:
        check(host.wait_for(f"^arena server: listening on port {port}$") is not None, "the arena server listens")
        shutil.copy(os.path.join(HERE, "scripts", "hostile_client.fe"), os.path.join(scratch, "finalgame.fe"))
        out, err, rc = run([game, str(port)], scratch, programs_env(**QUIET))
        check(rc == 0 and out.startswith("hostile client: "), f"the hostile client did its work ({out!r} {err!r})")
        player = Program("player", [game, "127.0.0.1", str(port), "--bot", "--frames", "60"], folder, display_env)
        left = player.wait_for(r"^arena: left after \d+ frames of play")
        check(left is not None and left.startswith("arena: left after 60 frames of play"),
              "after the hostile client a real player gets in and plays")
        check(host.process.poll() is None and host.errors() == "",
              "the server still runs, without a word on stderr")
    finally:
        for p in (host, player):
            if p is not None:
                p.stop()


def reconnect(game, server, arena, scratch, folder, display_env):
    port, other = free_udp_port(), free_udp_port()
    with open(os.path.join(folder, "port.fe"), "w") as f:
        f.write(f"return {port};\n")
    elsewhere = os.path.join(scratch, "elsewhere")
    shutil.copytree(folder, elsewhere)
    with open(os.path.join(elsewhere, "port.fe"), "w") as f:
        f.write(f"return {other};\n")
    running = []
    try:
        first = Program("first", [server], folder, programs_env(**QUIET))
        running.append(first)
        check(first.wait_for("^arena server: listening") is not None, "the first server listens")
        player = Program("player", [game, "127.0.0.1", str(port), "--bot"], folder, display_env)
        running.append(player)
        check(player.wait_for("^arena: playing as player 1$") is not None, "the game plays on the first server")
        first.stop(signal.SIGTERM)
        check(player.wait_for(f"^arena: lost the server at 127.0.0.1:{port}$", deadline=2) is not None,
              "the game learns at once that its server went")
        check(player.wait_for("retrying \\(attempt 3\\)$") is not None, "it keeps retrying")
        # The first connection printed the same line: only one after this point counts.
        seen = len(player.lines())
        again = Program("again", [server], folder, programs_env(**QUIET))
        running.append(again)
        check(player.wait_for(f"^arena: connected to 127.0.0.1:{port}$", after=seen) is not None,
              "it gets its server back")
        time.sleep(0.5)
        seen = len(player.lines())
        again.stop(signal.SIGTERM)
        retry = player.wait_for("retrying \\(attempt", after=seen)
        check(retry == f"arena: no server at 127.0.0.1:{port}, retrying (attempt 2)",
              f"after a reconnect the attempts count from one again (then: {retry})")
        gone = player.wait_for("is gone; type another address", after=seen)
        check(gone == f"arena: the server at 127.0.0.1:{port} is gone; type another address in the window, "
                      "or press Escape", "the game says when its server is gone for good")
        replacement = Program("replacement", [server], elsewhere, programs_env(**QUIET))
        running.append(replacement)
        check(replacement.wait_for("^arena server: listening") is not None, "a replacement server listens")
        type_into(display_env, game_windows(display_env)[0], f"127.0.0.1:{other}", "Return")
        check(player.wait_for(f"^arena: moving on to 127.0.0.1:{other}$") is not None, "the typed address is taken")
        check(player.wait_for(f"^arena: connected to 127.0.0.1:{other}$") is not None,
              "the game plays on the replacement it was pointed at")
        player.stop()
        replacement.stop(signal.SIGTERM)
        # Given a replacement on the command line, the game moves on to it by itself.
        first = Program("first-again", [server], folder, programs_env(**QUIET))
        running.append(first)
        check(first.wait_for("^arena server: listening") is not None, "the first server listens again")
        player = Program("player-also", [game, "127.0.0.1", str(port), "--bot", "--also", f"127.0.0.1:{other}"],
                         folder, display_env)
        running.append(player)
        check(player.wait_for(f"^arena: connected to 127.0.0.1:{port}$") is not None, "the game plays on the first")
        replacement = Program("replacement-again", [server], elsewhere, programs_env(**QUIET))
        running.append(replacement)
        first.stop(signal.SIGTERM)
        check(player.wait_for(f"^arena: the server at 127.0.0.1:{port} is gone, moving on to 127.0.0.1:{other}$")
              is not None, "once the first is gone the game moves on to its --also server")
        check(player.wait_for(f"^arena: connected to 127.0.0.1:{other}$") is not None, "and plays there")
    finally:
        for p in running:
            p.stop()


def type_into(env, window, text, *keys):
    """Types into the window as a player does, the pointer over it and the window given the
    keyboard, as a window manager gives it: without one, X sends keys to the window under
    the pointer, unless a window took the keyboard (SDL 2 under sdl12-compat takes it for
    each window it opens)."""
    xdotool(env, "mousemove", "--window", window, "100", "100")
    xdotool(env, "windowfocus", "--sync", window)
    time.sleep(0.2)
    if text:
        xdotool(env, "type", "--delay", "30", text)
    for key in keys:
        xdotool(env, "key", key)


def status_help(env, folder, font):
    """The help text at the right of the status bar, as the game draws it."""
    rows = screenshot(env, game_windows(env)[0], os.path.join(folder, "status.png"))
    return font.read(rows, 640 - 27 * Font.WIDTH, 5, 27, (24, 28, 40)).rstrip()


def audio(game, server, arena, scratch, folder, display_env):
    port = free_udp_port()
    with open(os.path.join(folder, "port.fe"), "w") as f:
        f.write(f"return {port};\n")
    font = Font(arena)
    host = Program("server", [server], folder, programs_env(**QUIET))
    try:
        check(host.wait_for("^arena server: listening") is not None, "the server listens")
        for driver, expected, printed in (("dummy", "M: MUSIC ON   ESC: QUIT", []),
                                          ("no-such-driver", "   NO AUDIO    ESC: QUIT", ["Unable to open audio!"])):
            env = dict(display_env, SDL_AUDIODRIVER=driver)
            player = Program("player-" + driver, [game, "127.0.0.1", str(port)], folder, env)
            try:
                check(player.wait_for("^arena: first state received$") is not None, "the player is in the arena")
                time.sleep(0.3)
                shown = status_help(env, folder, font)
                check(shown == expected, f"with SDL_AUDIODRIVER={driver} the status bar says {expected!r} "
                                         f"(it says {shown!r})")
                check(player.lines()[:len(printed)] == printed, "the game said whether it has audio")
            finally:
                player.stop()
    finally:
        host.stop(signal.SIGTERM)


def start_play(scratch, folder, display_env, checkout, build, *options):
    """scripts/play.sh with its options, from a copy of the checkout's scripts and arena,
    whose port.fe names a free port, and with the programs of this build: the process, the
    port and the file of what it prints."""
    copy = os.path.join(scratch, "checkout")
    shutil.copytree(os.path.join(checkout, "scripts"), os.path.join(copy, "scripts"))
    shutil.copytree(folder, os.path.join(copy, "examples", "arena"))
    port = free_udp_port()
    with open(os.path.join(copy, "examples", "arena", "port.fe"), "w") as f:
        f.write(f"return {port};\n")
    env = dict(display_env, BUILD_DIR=build)
    printed = os.path.join(scratch, "play.out")
    with open(printed, "w") as out:
        process = subprocess.Popen([os.path.join(copy, "scripts", "play.sh"), *options], cwd=scratch, env=env,
                                   stdout=out, stderr=subprocess.STDOUT)
    return process, port, printed


def stop_play(process):
    """Ends a play.sh still running as Ctrl-C does, so that it stops its server too."""
    if process.poll() is None:
        process.send_signal(signal.SIGINT)
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def play(game, server, arena, scratch, folder, display_env, checkout, build):
    process, port, _ = start_play(scratch, folder, display_env, checkout, build, "--bot")
    try:
        titles = window_titles(display_env, 2)
        check(titles == ["Arena - player 1", "Arena - player 2 (bot, level 1)"],
              f"the two windows are named after their players (got {titles})")
        windows = game_windows(display_env, 2)
        places = sorted((window_geometry(display_env, w) for w in windows), key=lambda g: g["X"])
        check(len(places) == 2 and places[0]["X"] + places[0]["WIDTH"] <= places[1]["X"]
              and places[0]["Y"] == places[1]["Y"], f"the windows are side by side (at {places})")
        check(len(places) == 2 and places[0]["X"] >= 0 and places[1]["X"] + places[1]["WIDTH"] <= 1280,
              f"both are within a screen 1280 pixels wide (at {places})")
        time.sleep(3)
        player = [w for w in windows if window_title(display_env, w) == "Arena - player 1"]
        type_into(display_env, player[0], "", "Escape")
        status = process.wait(timeout=60)
    finally:
        stop_play(process)
    with open(os.path.join(scratch, "play.out")) as f:
        printed = f.read().splitlines()
    print("--- play.sh printed:\n" + "\n".join(printed))
    check(status == 0, f"play.sh ends with status 0 (got {status})")
    check(len(printed) == 2 and printed[0].startswith(f"Arena: the server listens on port {port}")
          and re.fullmatch(r"Final score: P1 \d+ \(you\), P2 \d+", printed[1]) is not None,
          "play.sh prints a start line and the final score, and nothing else")


def paste(game, server, arena, scratch, folder, display_env, checkout, build):
    process, port, printed = start_play(scratch, folder, display_env, checkout, build)
    second = None
    try:
        titles = window_titles(display_env, 1)
        with open(printed) as f:
            start = f.readline().rstrip("\n")
        before, _, command = start.partition(". A second player joins with: ")
        check(before.startswith(f"Arena: the server listens on port {port}") and command != "",
              f"the start line ends with a command for a second player (got {start!r})")
        argv = shlex.split(command)
        check(argv[-1] == str(port), f"the command names the server's port (got {argv})")
        elsewhere = os.path.join(scratch, "elsewhere")
        os.mkdir(elsewhere)
        second = Program("second", argv, elsewhere, display_env)
        titles = window_titles(display_env, 2)
        check(titles == ["Arena - player 1", "Arena - player 2"],
              f"pasted elsewhere, it opens a second player's game on the server (got {titles})")
        windows = game_windows(display_env, 2)
        player = [w for w in windows if window_title(display_env, w) == "Arena - player 1"]
        type_into(display_env, player[0], "", "Escape")
        status = process.wait(timeout=60)
        check(status == 0, f"play.sh ends with status 0 (got {status})")
    finally:
        if second is not None:
            second.stop()
        stop_play(process)


def wait_until(condition, deadline=30):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.05)
    return False


def fleet(game, server, arena, scratch, folder, display_env):
    stand_in = StandIn()
    port = free_udp_port()
    env = programs_env(**QUIET, SERVER_PORT=str(port), AGONES_SDK_HTTP_PORT=str(stand_in.port),
                       ARENA_IDLE_SECONDS="2")
    host = Program("server", [server], folder, env)
    bots = []
    try:
        check(wait_until(lambda: "/ready" in stand_in.paths()), "the server says ready once it listens")
        stand_in.allocate()
        check(host.wait_for("^arena server: the fleet has the game server Allocated$") is not None,
              "the arena learns that it is allocated")
        bots = [Program(name, [game, "127.0.0.1", str(port), "--bot", "--frames", "150"], folder,
                        programs_env(**QUIET)) for name in ("a", "b")]
        check(wait_until(lambda: stand_in.snapshot()["status"]["players"]["count"] == "2"),
              "the fleet's record counts both players while they play")
        for bot in bots:
            check(bot.wait_for(r"^arena: left after 150 frames") is not None, f"bot {bot.name} played and left")
        over = host.wait_for(r"^arena server: the match is over")
        check(over is not None and over.startswith("arena server: the match is over (the arena was empty for 2 s)"),
              "the match is over once the arena has stayed empty")
        status = host.wait(deadline=30)
        check(status == 0, f"the server ends after asking for its shutdown (status {status})")
    finally:
        for program in bots + [host]:
            program.stop()
        stand_in.close()
    calls = [c for c in stand_in.calls() if c != "POST /health"]
    print(f"  calls: {calls}")
    ids = [r["body"] for r in stand_in.requests if r["path"].startswith("/alpha/player/")]
    check(calls == ["POST /ready"] + ["POST /alpha/player/connect"] * 2 + ["POST /alpha/player/disconnect"] * 2
          + ["POST /shutdown"] and sorted(ids[:2]) == sorted(ids[2:]) and ids[0] != ids[1],
          "ready, each player in and out under the same ID, then one shutdown")
    check("POST /health" in stand_in.calls(), "health while it served")
    record = stand_in.snapshot()["status"]
    check(record["state"] == "Shutdown" and record["players"]["ids"] == [],
          f"the fleet's record ends with no player and the game server shut down ({record})")
    check(host.errors() == "", f"the server reported nothing amiss ({host.errors()!r})")


def banner(env, folder, font, line, length):
    """Line 0 or 1 of the banner across the arena (view.fe), of length characters centred,
    as the game draws it."""
    rows = screenshot(env, game_windows(env)[0], os.path.join(folder, "banner.png"))
    return font.read(rows, (640 - length * Font.WIDTH) // 2, 202 + 20 * line, length, (24, 28, 40))


def closing(game, server, arena, scratch, folder, display_env):
    font = Font(arena)
    port = free_udp_port()
    host = Program("server", [server], folder, programs_env(**QUIET, SERVER_PORT=str(port),
                                                            SERVER_GRACE_SECONDS="6"))
    player = None
    try:
        check(host.wait_for("^arena server: listening") is not None, "the server listens")
        player = Program("player", [game, "127.0.0.1", str(port), "--bot"], folder, display_env)
        check(player.wait_for("^arena: first state received$") is not None, "the player is in the arena")
        host.process.send_signal(signal.SIGTERM)
        check(host.wait_for("^arena server: the server is closing; the match runs on for 6 s at most$")
              is not None, "the server says that it is closing")
        check(player.wait_for("^arena: the server is closing$") is not None, "the player is told")
        time.sleep(0.5)
        shown = banner(display_env, folder, font, 0, len("THE SERVER IS CLOSING"))
        check(shown == "THE SERVER IS CLOSING", f"the window says the server is closing (it says {shown!r})")
        shown = banner(display_env, folder, font, 1, len("THE MATCH ENDS IN 6 S"))
        check(re.fullmatch(r"THE MATCH ENDS IN [3-6] S", shown) is not None,
              f"and how long the match runs on ({shown!r})")
        states = len(player.lines())
        check(player.wait_for("^arena: lost the server", deadline=15) is not None, "the player is let go at the end")
        check(host.wait(deadline=10) == 0 and re.fullmatch(r"server: stopped on SIGTERM after [56]\.\d s of "
                                                             r"closing, 1 peer disconnected\n", host.errors()),
              f"the server ends once the grace time is up ({host.errors()!r})")
        check(states > 0, "the match ran on meanwhile")
    finally:
        for program in (player, host):
            if program is not None:
                program.stop()

    # The last player leaves while the server is closing: it ends then, not at the end of
    # its grace time.
    host = Program("emptied", [server], folder, programs_env(**QUIET, SERVER_PORT=str(port),
                                                             SERVER_GRACE_SECONDS="60"))
    player = None
    try:
        check(host.wait_for("^arena server: listening") is not None, "the server listens again")
        player = Program("leaving", [game, "127.0.0.1", str(port), "--bot", "--frames", "180"], folder,
                         programs_env(**QUIET))
        check(player.wait_for("^arena: first state received$") is not None, "a player is in the arena")
        host.process.send_signal(signal.SIGTERM)
        check(player.wait_for("^arena: the server is closing$") is not None, "the player is told")
        check(player.wait_for("^arena: left after 180 frames") is not None, "the player leaves")
        left = time.monotonic()
        status = host.wait(deadline=30)
        print(f"figure: the closing server ended {time.monotonic() - left:.2f} s after its last player left")
        check(status == 0 and host.find("^arena server: closed, as no player is left$") is not None,
              "the server ends as soon as no player is left")
    finally:
        for program in (player, host):
            if program is not None:
                program.stop()

    # A match with a score limit: two bots play until one reaches it; the server tells them
    # and, outside a fleet, begins a new match with them.
    host = Program("limited", [server], folder, programs_env(**QUIET, SERVER_PORT=str(port), ARENA_SCORE_LIMIT="2"))
    bots = []
    try:
        check(host.wait_for("^arena server: listening") is not None, "the server listens again")
        bots = [Program(name, [game, "127.0.0.1", str(port), "--bot", "--bot-level", "3"], folder,
                        programs_env(**QUIET)) for name in ("bot1", "bot2")]
        over = host.wait_for(r"^arena server: the match is over \(player \d reached 2 points\); final score: P1 \d, P2 \d$")
        check(over is not None, "the match is over when a player reaches the score limit")
        check(host.wait_for("^arena server: a new match begins$") is not None,
              "outside a fleet a new match begins with the players there are")
        check(all(b.wait_for(r"^arena: the match is over; final score: ") is not None for b in bots),
              "each player is told the final score")
    finally:
        for program in bots + [host]:
            program.stop()


CASES = {"settings": settings, "help": help_case, "interpolation": interpolation, "effects": effects,
         "hostile": hostile, "reconnect": reconnect, "audio": audio, "fleet": fleet, "closing": closing}


def main():
    case = sys.argv[1]
    game, server, arena = (os.path.abspath(a) for a in sys.argv[2:5])
    scratch, folder = scratch_arena(arena, f"arena-{case}-")
    xvfb, display = start_display()
    display_env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
    display_env.pop("SDL_VIDEODRIVER", None)
    try:
        if case in ("play", "paste"):
            {"play": play, "paste": paste}[case](game, server, arena, scratch, folder, display_env,
                                                 os.path.abspath(sys.argv[5]), os.path.dirname(game))
        else:
            CASES[case](game, server, arena, scratch, folder, display_env)
    finally:
        xvfb.kill()
        xvfb.wait()
    return finish(scratch)


if __name__ == "__main__":
    sys.exit(main())

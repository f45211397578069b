#!/usr/bin/env python3
"""--watch: the programs start their script again when a .fe file of the game's folder is
saved, as an author edits it.

Usage: watch_test.py CASE GAME SERVER WRITE_WAV CURSOR_SHOWN

game:   under a private Xvfb, a game drawing its window red is saved drawing it blue: the
        same window, at the same size, turns blue. A text file and a picture saved beside
        it start nothing. A save that does not compile shows the error screen in the same
        window until the next save; that one (written aside and moved over the file, as
        editors do) runs again, and so does a save of a file it includes from a folder in
        the game's folder. Closing the window ends the program.
fresh:  a game that held a network port, a font, music and a sound playing in a loop,
        that hid the pointer, switched key repeat on and failed to load a file is saved as
        one that takes none of them: it can take the same port, its last load error is
        empty, its first playSound starts the music (none is held), the only sound out is
        that music's, the pointer shows and a held key gives one press.
server: a server with a game connected to it (over ENet on 127.0.0.1) is saved: the game
        is told at once, as after a restart, and connects again to the new script. A save
        that does not compile leaves the server waiting for the next one, which serves the
        game again. Its players' figures, from the save to each step, are printed.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "game"))
from arena import (Program, check, free_udp_port, game_windows, on_display, screenshot,  # noqa: E402
                   window_geometry, xdotool)

BAND = (160, 32, 32)
DEADLINE = 30

PAINTS = '''array colour = COLOUR;
object e;
Engine.setScreen(320, 240, 0);
Engine.printLine("NAME started " + Engine.screenWidth() + "x" + Engine.screenHeight());
while (true) {
    e = Engine.nextEvent();
    if (e != null and e.type == Engine.EVENT_QUIT) {
        Engine.printLine("NAME quit");
        return;
    }
    Engine.drawRectangle(0, 0, 320, 240, colour[0], colour[1], colour[2]);
    Engine.updateScreen();
    Engine.delay(10);
}
'''


def paints(name, colour):
    return PAINTS.replace("NAME", name).replace("COLOUR", colour)


# Holds whatever a script can hold, and leaves it all behind when it is saved over.
HOLDS_EVERYTHING = '''object server = Network.Server.start(PORT);
object font = Engine.loadDefaultFont(20);
object sound = Engine.loadSound("loop.wav");
Engine.setScreen(320, 240, 0);
Engine.showCursor(false);
Engine.setKeyRepeat(100, 30);
Engine.loadImage("missing.png", 0);
Engine.playSound("held.wav");
sound.play(-1);
Engine.printLine("holding: port " + (server != null) + ", font " + (font != null) + ", sound " + (sound != null));
while (true) {
    Engine.nextEvent();
    Engine.delay(10);
}
'''

TAKES_NOTHING = '''object server = Network.Server.start(PORT);
object e;
number presses = 0;
Engine.setScreen(320, 240, 0);
Engine.playSound("fresh.wav");
Engine.printLine("fresh: port " + (server != null) + ", last load error <" + Engine.lastLoadError() + ">");
while (true) {
    e = Engine.nextEvent();
    if (e != null and e.type == Engine.EVENT_KEYDOWN and e.key == Engine.KEY_r)
        presses++;
    if (e != null and e.type == Engine.EVENT_KEYUP and e.key == Engine.KEY_r)
        Engine.printLine("r pressed " + presses + " times");
    Engine.delay(5);
}
'''

SERVES = '''string version = include("lib/version.fe");
object server = Network.Server.start(include("port.fe"));
object m;
Engine.printLine(version + " listening");
while (true) {
    m = server.service(20);
    if (m != null and m.type == Network.MESSAGE_CONNECT) {
        Engine.printLine(version + " joined");
        server.send(m.peer, version);
    }
}
'''

# Connects, and connects again whenever its server goes.
RECONNECTS = '''object client;
object m;
while (true) {
    client = Network.Client.start("127.0.0.1", String.toNumber(argv[1]));
    while (client != null) {
        m = client.service(10);
        if (m != null and m.type == Network.MESSAGE_DATA)
            Engine.printLine("served by " + m.data);
        if (m != null and m.type == Network.MESSAGE_DISCONNECT) {
            Engine.printLine("told");
            client.destroy();
            client = null;
        }
    }
    // A moment before the next attempt, as a game gives its server to come back.
    Engine.delay(200);
}
'''

RESTARTED = "{program}: {name} was saved, so {script} starts again"


def save(path, text, aside=False):
    """Writes the file in place, or (aside) beside it and moves it over the old one."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    target = path + ".saving" if aside else path
    with open(target, "wb" if isinstance(text, bytes) else "w") as f:
        f.write(text)
    if aside:
        os.replace(target, path)


class Watched(Program):
    """A program run with --watch in a folder of its own that holds files, a name and its text each."""

    def __init__(self, program, files, env):
        self.folder = tempfile.mkdtemp(prefix="watch-")
        for name, text in files.items():
            save(self.file(name), text)
        super().__init__(os.path.basename(program), [program, "--watch"], self.folder, env)

    def file(self, name):
        return os.path.join(self.folder, name)

    def restarts(self):
        return sum(1 for line in self.errors().splitlines() if " starts again" in line)


def colour_at(env, window, path, x=100, y=100):
    rows = screenshot(env, window, path)
    return rows[y][x] if rows else None


def turns(env, window, path, colour, x=100, y=100):
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        if colour_at(env, window, path, x, y) == colour:
            return True
        time.sleep(0.05)
    return False


def game_case(game, server, write_wav, cursor_shown, env):
    player = Watched(game, {"finalgame.fe": paints("red", "[200, 0, 0]")}, env)
    shot = player.file("shot.png")
    try:
        check(player.wait_for("^red started 320x240$") is not None, "the first script runs")
        windows = game_windows(env)
        check(len(windows) == 1 and turns(env, windows[0], shot, (200, 0, 0)), "its window is red")
        window = windows[0] if windows else None

        save(player.file("finalgame.fe"), paints("blue", "[0, 0, 200]"))
        check(player.wait_for("^blue started 320x240$") is not None, "the saved script starts, the window as it was")
        check(turns(env, window, shot, (0, 0, 200)), "the window turns blue")
        check(game_windows(env) == [window], "in the same window, no other opened")
        check(RESTARTED.format(program="game", name="finalgame.fe", script="finalgame.fe") in player.errors(),
              f"the program says why the script starts again (got {player.errors()!r})")

        save(player.file("notes.txt"), "not a script")
        save(player.file("assets/picture.fe.png"), "not a script either")
        time.sleep(1)
        check(player.restarts() == 1 and player.lines().count("blue started 320x240") == 1,
              "saving other files starts nothing")

        save(player.file("finalgame.fe"), "this is not ferite;\n")
        end = time.monotonic() + DEADLINE
        while time.monotonic() < end and colour_at(env, window, shot, 2, 2) != BAND:
            time.sleep(0.05)
        check(colour_at(env, window, shot, 2, 2) == BAND, "a save that does not compile shows the error screen")
        check(window_geometry(env, window)["WIDTH"] == 320 and game_windows(env) == [window],
              "in the same window, at its size")
        check("[ferite: compile]" in player.errors(), "the report is on standard error")
        time.sleep(0.5)
        check(player.process.poll() is None, "the screen waits for the next save")

        save(player.file("lib/colour.fe"), "return [0, 200, 0];\n")
        save(player.file("finalgame.fe"), paints("green", 'include("lib/colour.fe")'), aside=True)
        check(player.wait_for("^green started 320x240$") is not None, "a save moved over the file runs again")
        check(turns(env, window, shot, (0, 200, 0)), "the window turns green")

        save(player.file("lib/colour.fe"), "return [200, 200, 0];\n")
        check(player.wait_for("^green started 320x240$", after=player.lines().index("green started 320x240") + 1)
              is not None and turns(env, window, shot, (200, 200, 0)),
              "a save of an included file in a folder of the game's starts the script again")

        player.process.send_signal(15)
        status = player.wait(10)
        check(status == 0 and player.lines()[-1] == "green quit",
              f"TERM gives the script its quit event and it ends the program (got {status})")
    finally:
        player.stop()


def fresh_case(game, server, write_wav, cursor_shown, env):
    port = free_udp_port()
    sounds = tempfile.mkdtemp(prefix="watch-audio-")
    for name, level in (("held.wav", 1000), ("loop.wav", 2000), ("fresh.wav", 4000)):
        subprocess.run([write_wav, os.path.join(sounds, name), str(level), "20000"], check=True)
    mixed = os.path.join(sounds, "mixed.raw")
    audio = dict(env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=mixed)
    files = {"finalgame.fe": HOLDS_EVERYTHING.replace("PORT", str(port))}
    for name in ("held.wav", "loop.wav", "fresh.wav"):
        with open(os.path.join(sounds, name), "rb") as f:
            files[name] = f.read()
    player = Watched(game, files, audio)
    try:
        check(player.wait_for("^holding: port true, font true, sound true$") is not None,
              "the first script holds a port, a font, a sound and the music")
        windows = game_windows(env)
        where = window_geometry(env, windows[0])
        xdotool(env, "mousemove", str(where["X"] + 50), str(where["Y"] + 50))
        shown = subprocess.run([cursor_shown], env=env, capture_output=True, text=True).stdout.strip()
        check(shown == "hidden", f"it hid the pointer (got {shown})")

        save(player.file("finalgame.fe"), TAKES_NOTHING.replace("PORT", str(port)))
        check(player.wait_for(r"^fresh: port true, last load error <>$") is not None,
              "the saved script takes the same port and has no load error")
        time.sleep(0.5)
        start = os.path.getsize(mixed)
        time.sleep(0.5)
        with open(mixed, "rb") as f:
            f.seek(start - start % 4)
            tail = f.read()
        levels = {int.from_bytes(tail[i:i + 2], "little", signed=True) for i in range(0, len(tail) - 1, 2)}
        # Within 1%: SDL 2 under sdl12-compat converts the sound on its way; the old music
        # or sound over the new one would add 1000 or 2000.
        check(len(tail) > 0 and all(abs(level - 4000) <= 40 for level in levels),
              f"only its own music plays: the old music and the looping sound stopped (levels {sorted(levels)})")
        shown = subprocess.run([cursor_shown], env=env, capture_output=True, text=True).stdout.strip()
        check(shown == "shown", f"the pointer shows again (got {shown})")
        xdotool(env, "windowfocus", "--sync", windows[0])
        xdotool(env, "keydown", "r")
        time.sleep(0.6)
        xdotool(env, "keyup", "r")
        check(player.wait_for("^r pressed") == "r pressed 1 times", "key repeat is off again")
    finally:
        player.stop()


def server_case(game, server, write_wav, cursor_shown, env):
    port = free_udp_port()
    host = Watched(server, {"port.fe": f"return {port};\n", "lib/version.fe": 'return "v1";\n',
                            "finalserver.fe": SERVES}, env)
    player = None
    try:
        check(host.wait_for("^v1 listening$") is not None, "the first server script listens")
        game_folder = tempfile.mkdtemp(prefix="watch-player-")
        save(os.path.join(game_folder, "finalgame.fe"), RECONNECTS)
        player = Program("game", [game, str(port)], game_folder, dict(env, SDL_VIDEODRIVER="dummy"))
        check(player.wait_for("^served by v1$") is not None, "a game is served by it")

        saved = time.monotonic()
        save(host.file("lib/version.fe"), 'return "v2";\n')
        told = player.wait_for("^told$")
        told_after = time.monotonic() - saved
        served = player.wait_for("^served by v2$")
        served_after = time.monotonic() - saved
        print(f"figure: the game was told {told_after * 1000:.0f} ms after the save, "
              f"served by the new script {served_after * 1000:.0f} ms after it")
        check(told is not None and told_after < 2, "the game is told at once that its server went")
        check(served is not None, "it connects again, to the saved script")
        check(RESTARTED.format(program="server", name="version.fe", script="finalserver.fe")
              + " (1 peer disconnected)" in host.errors(), f"the server says so (got {host.errors()!r})")

        save(host.file("finalserver.fe"), "this is not ferite;\n")
        check(player.wait_for("^told$", after=player.lines().index("served by v2") + 1) is not None,
              "a save that does not compile tells the game too")
        time.sleep(0.5)
        check(host.process.poll() is None and "[ferite: compile]" in host.errors(),
              "the server reports the error and waits for the next save")
        save(host.file("lib/version.fe"), 'return "v3";\n')
        save(host.file("finalserver.fe"), SERVES)
        if not check(player.wait_for("^served by v3$") is not None, "the next save serves the game again"):
            host.show()
        host.process.send_signal(15)
        check(host.wait(10) == 0, "TERM ends the watched server")
    finally:
        if player is not None:
            player.stop()
        host.stop()


def main():
    run = {"game": game_case, "fresh": fresh_case, "server": server_case}[sys.argv[1]]
    game, server, write_wav, cursor_shown = (os.path.abspath(a) for a in sys.argv[2:6])
    return on_display(lambda env: run(game, server, write_wav, cursor_shown, env))


if __name__ == "__main__":
    sys.exit(main())

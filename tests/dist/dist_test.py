#!/usr/bin/env python3
"""The runtime installed, packaged and shipped, tried as its users meet it.

Usage: dist_test.py GROUP SOURCE BUILD VERSION
GROUP is
  install  `cmake --install BUILD --prefix P`: the tree, the man pages as man finds them
           from P/bin on the PATH, the default font found at P (this machine's own font
           aside) and the version;
  runtime  `cpack -G DEB`'s package of the runtime, installed with apt into a clean minimal
           Debian root, where ferite runs a line, and game (under Xvfb) and server run
           scripts with the default font and a picture;
  deb      dist/ship-game.sh's package of the arena, installed into a clean root, where a
           user finds it on the PATH and in the menu and plays a match against its server;
  archive  dist/ship-game.sh's archive of the arena, unpacked by a user into a clean root
           with nothing installed, where the same match is played.
SOURCE is the checkout, BUILD a build folder of it, VERSION the project's version. The clean
root (clean_root.py) needs root and mmdebstrap; without them those groups are skipped.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "game"))
import clean_root  # noqa: E402
from arena import start_display  # noqa: E402

GROUP, SOURCE, BUILD, VERSION = sys.argv[1:5]
SKIPPED = 77
failures = []


def check(ok, what, detail=""):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)
        if detail:
            print(detail)
    return ok


def run(argv, **kw):
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=600, **kw)
    return done.stdout, done.stderr, done.returncode


# A game that opens a window, writes with the default font and draws a picture, and says
# how each went.
WINDOW_GAME = '''
object font, picture;
Engine.printLine("screen " + Engine.setScreen(320, 240, 0));
font = Engine.loadDefaultFont(16);
Engine.printLine("font " + (font != null));
picture = Engine.loadImage("picture.png", 1);
Engine.printLine("picture " + (picture != null));
if (font != null)
    font.draw(10, 10, "hello", 255, 255, 255);
if (picture != null)
    Engine.drawImage(picture, 20, 40, 0, 0, 0, 0);
Engine.updateScreen();
Engine.printLine("core " + [1, 2, 3].size() + " " + "abc".length());
return 0;
'''
PICTURE = os.path.join(SOURCE, "examples", "arena", "assets", "coin.png")


def install():
    prefix = tempfile.mkdtemp(prefix="install-")
    try:
        out, err, status = run(["cmake", "--install", BUILD, "--prefix", prefix])
        check(status == 0, "cmake --install", err)
        for path in ["bin/game", "bin/server", "bin/ferite",
                     "share/man/man1/game.1", "share/man/man1/server.1", "share/man/man1/ferite.1",
                     "share/ferite-game-runtime/fonts/DejaVuSans.ttf",
                     "share/ferite-game-runtime/fonts/LICENSE",
                     "share/doc/ferite-game-runtime/README.md",
                     "share/doc/ferite-game-runtime/CHANGELOG.md",
                     "share/doc/ferite-game-runtime/copyright",
                     "share/doc/ferite-game-runtime/docs/language.md",
                     "share/doc/ferite-game-runtime/docs/scripting.md"]:
            check(os.path.isfile(os.path.join(prefix, path)), "installed " + path)
        bin_folder = os.path.join(prefix, "bin")
        out, err, status = run([os.path.join(bin_folder, "ferite"), "--version"])
        check(out == f"ferite {VERSION}\n", f"installed ferite --version: {out.strip()}")

        # man finds the pages from the programs' folder on the PATH, and they read cleanly.
        env = {k: v for k, v in os.environ.items() if k != "MANPATH"}
        env["PATH"] = bin_folder + ":" + env.get("PATH", "/usr/bin:/bin")
        for page in ("game", "server", "ferite"):
            out, err, status = run(["man", "-w", page], env=env)
            check(out.strip() == os.path.join(prefix, "share/man/man1", page + ".1"), f"man -w {page}: {out.strip()}")
            out, err, status = run(["man", "--warnings", "-l", os.path.join(prefix, "share/man/man1", page + ".1")],
                                   env=dict(env, MANWIDTH="80"))
            check(status == 0 and err == "", f"man page {page} reads without warnings", err)
            check(VERSION in out and "SYNOPSIS" in out, f"man page {page} has its synopsis and the version")

        # The installed program takes the installed font: a broken copy there fails to load,
        # though this machine has its own.
        folder = tempfile.mkdtemp(prefix="font-", dir=prefix)
        with open(os.path.join(folder, "finalgame.fe"), "w") as f:
            f.write('Engine.printLine("font " + (Engine.loadDefaultFont(12) != null));\n')
        sdl = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        game = os.path.join(bin_folder, "game")
        out, err, status = run([game], cwd=folder, env=sdl)
        check("font true" in out, "the installed game loads the installed font", out + err)
        installed_font = os.path.join(prefix, "share/ferite-game-runtime/fonts/DejaVuSans.ttf")
        with open(installed_font, "w") as f:
            f.write("not a font")
        out, err, status = run([game], cwd=folder, env=sdl)
        check("font false" in out and f'cannot load font "{installed_font}"' in err,
              "the installed game opens its own copy of the font", out + err)
    finally:
        shutil.rmtree(prefix)


def ship(out):
    """dist/ship-game.sh on the arena, from BUILD's programs: the package and the archive."""
    stdout, err, status = run([os.path.join(SOURCE, "dist", "ship-game.sh"), os.path.join(SOURCE, "examples", "arena"),
                               "--build", BUILD, "--out", out, "--title", "Arena", "--version", VERSION])
    check(status == 0, "ship-game.sh", stdout + err)
    return os.path.join(out, f"arena_{VERSION}_amd64.deb"), os.path.join(out, f"arena-{VERSION}-linux-x86_64.tar.gz")


class Trial:
    """A scratch folder and, once asked for, a private X server; both go at the end."""

    def __enter__(self):
        self.work = tempfile.mkdtemp(prefix=f"dist-{GROUP}-")
        self.xvfb = None
        return self

    def display(self):
        self.xvfb, display = start_display()
        return display

    def __exit__(self, *exc):
        if self.xvfb:
            self.xvfb.kill()
        shutil.rmtree(self.work)


def deb_field(deb, field):
    return run(["dpkg-deb", "-f", deb, field])[0].strip()


def check_package(deb, what, depends_on):
    """The package's dependencies hold those named; its size is shown."""
    depends = deb_field(deb, "Depends")
    for package in depends_on:
        check(package in depends, f"{what} depends on {package}")
    print(f"{what}: {os.path.getsize(deb)} bytes")


def apt_install(root, deb, what):
    out, status = root.install(root.put(deb, "/tmp/" + os.path.basename(deb)))
    return check(status == 0, f"apt installs {what} with its dependencies", out)


# A server and a game of the arena in the root, run by a user on a loopback of their own:
# the game leaves after 60 frames of play against the server.
def play_match(root, display, game, server):
    out, status = root.run(f'''
cd /home/friend
as_friend="{AS_FRIEND}"
$as_friend timeout 150 {server} > server.log 2>&1 &
$as_friend DISPLAY={display} timeout 120 {game} --frames 60 > game.log 2>&1
echo "game status $?"
kill $!
wait
cat game.log
''', network=False)
    check("game status 0" in out and "arena: left after 60 frames of play" in out,
          "a match of 60 frames against the server", out)


# The minimal root has no useradd: the account is written in by hand.
def add_user(root):
    out, status = root.run("echo 'friend:x:1000:1000::/home/friend:/bin/sh' >> /etc/passwd\n"
                           "echo 'friend:x:1000:' >> /etc/group\n"
                           "mkdir /home/friend && chown 1000:1000 /home/friend")
    check(status == 0, "a user account in the root", out)


# Runs what follows as that user.
AS_FRIEND = "setpriv --reuid 1000 --regid 1000 --clear-groups env HOME=/home/friend"


def runtime():
    with Trial() as trial:
        out, err, status = run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                                "-B", trial.work])
        deb = os.path.join(trial.work, f"ferite-game-runtime_{VERSION}_amd64.deb")
        if not check(status == 0 and os.path.isfile(deb), "cpack -G DEB", out + err):
            return
        check(deb_field(deb, "Package") == "ferite-game-runtime", "the package's name")
        check(deb_field(deb, "Version") == VERSION, "the package's version")
        check_package(deb, "the runtime's package", ("libsdl1.2debian", "libsdl-image1.2", "libsdl-mixer1.2",
                                                     "libsdl-ttf2.0-0", "libsdl-gfx1.2-5", "libenet7", "libcurl4",
                                                     "libedit2"))
        with clean_root.Root() as root:
            if not apt_install(root, deb, "the runtime's package"):
                return
            out, status = root.run("ferite --version; ferite -e '[1, 2, 3].size() * 2'; "
                                   "dpkg -s fonts-dejavu-core > /dev/null 2>&1 || echo 'no font package'")
            check(out == f"ferite {VERSION}\n6\nno font package\n", "ferite runs there, with no font package", out)
            os.makedirs(root.path + "/tmp/game")
            with open(root.path + "/tmp/game/finalgame.fe", "w") as f:
                f.write(WINDOW_GAME)
            root.put(PICTURE, "/tmp/game/picture.png")
            with open(root.path + "/tmp/game/finalserver.fe", "w") as f:
                f.write('Engine.printLine("server " + "ran".length());\n')
            out, status = root.run(f"cd /tmp/game && DISPLAY={trial.display()} SDL_AUDIODRIVER=dummy game && server")
            check("screen true\nfont true\npicture true\ncore 3 3\nserver 3\n" in out,
                  "game draws with the default font and a picture there, and server runs", out)


def shipped_deb():
    with Trial() as trial:
        deb, _ = ship(trial.work)
        check_package(deb, "the game's package", ("libsdl1.2debian", "libenet7", "libcurl4", "fonts-dejavu-core"))
        with clean_root.Root() as root:
            if not apt_install(root, deb, "the game's package"):
                return
            add_user(root)
            # A login shell's PATH, as /etc/profile sets it for a user.
            out, status = root.run(f"cd /home/friend && {AS_FRIEND} sh -l -c 'command -v arena; command -v arena-server'")
            check(out == "/usr/games/arena\n/usr/games/arena-server\n", "the launchers are on a user's PATH", out)
            entry = root.read("/usr/share/applications/arena.desktop")
            check("Exec=arena\n" in entry and "Name=Arena\n" in entry and "Categories=Game;" in entry,
                  "the menu entry starts it", entry)
            play_match(root, trial.display(), "arena", "arena-server")


def shipped_archive():
    with Trial() as trial:
        _, archive = ship(trial.work)
        listing = run(["tar", "-tzf", archive])[0].split()
        top = f"arena-{VERSION}/"
        check(top + "lib/libSDL-1.2.so.0" in listing and top + "lib/libstdc++.so.6" in listing,
              "the archive holds the libraries", "\n".join(listing))
        check(not any(name.startswith(top + "lib/libc.so") for name in listing), "but not the C library")
        print(f"arena archive: {os.path.getsize(archive)} bytes")
        with clean_root.Root() as root:
            add_user(root)
            root.put(archive, "/tmp/arena.tar.gz")
            out, status = root.run(f"cd /home/friend && {AS_FRIEND} tar -xzf /tmp/arena.tar.gz")
            check(status == 0, "a user unpacks the archive", out)
            folder = f"/home/friend/arena-{VERSION}"
            play_match(root, trial.display(), folder + "/arena", folder + "/arena-server")


GROUPS = {"install": install, "runtime": runtime, "deb": shipped_deb, "archive": shipped_archive}
if GROUP != "install":
    why = clean_root.missing()
    if why:
        print(f"skipped: a clean root cannot be made here ({why})")
        sys.exit(SKIPPED)
GROUPS[GROUP]()
print(f"{GROUP}: {len(failures)} failed" if failures else f"{GROUP}: passed")
sys.exit(1 if failures else 0)

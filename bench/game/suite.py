"""The game-logic programs and how each engine runs them, shared by run.py and check.py."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS_DIR = os.path.join(HERE, "programs")
sys.path.insert(0, os.path.join(HERE, "..", "lang"))

import timing  # noqa: E402  (found through bench/lang, whose build and runner this suite shares)

# name, size for timing (Lua 5.4 takes roughly 0.3 to 2 s), small size for the output check,
# size for counting instructions under callgrind. Each program's first argument is its size.
PROGRAMS = [
    ("particles", 2500, 20, 600),
    ("astar", 800, 10, 200),
    ("nbody", 8000, 50, 2000),
    ("states", 2500, 20, 600),
    ("sort", 400, 3, 100),
    ("events", 4000, 30, 1000),
    ("tween", 1000, 20, 250),
    ("behaviour", 2000, 20, 500),
    ("crafting", 2000, 30, 500),
    ("floodfill", 160, 2, 40),
    ("collision", 250, 10, 60),
    ("json", 400, 3, 100),
    ("spatialhash", 250, 3, 60),
]

# The peers beside Lua 5.4: LuaJIT's interpreter alone, then with its compiler.
LUAJIT_MODES = [("luajit -joff", ["-joff"]), ("luajit", [])]


def commands(ferite, lua, name, size):
    """Our engine's and Lua 5.4's command lines running program `name` at `size`."""
    path = os.path.join(PROGRAMS_DIR, name)
    return [ferite, path + ".fe", str(size)], [lua, path + ".lua", str(size)]


def luajit_commands(luajit, name, size):
    """LuaJIT's command lines, interpreter first, for program `name`. A program that uses what
    Lua 5.1 lacks (integer division) has a NAME.jit.lua beside it."""
    script = os.path.join(PROGRAMS_DIR, name + ".jit.lua")
    if not os.path.exists(script):
        script = os.path.join(PROGRAMS_DIR, name + ".lua")
    return [[luajit] + flags + [script, str(size)] for _, flags in LUAJIT_MODES]


def known_failing():
    """Programs our engine currently gets wrong, one name a line in known_failing.txt."""
    return timing.listed_names(os.path.join(HERE, "known_failing.txt"))

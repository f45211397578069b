"""The benchmark programs and how each engine runs them, shared by run.py and check.py."""
import os

import timing

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS_DIR = os.path.join(HERE, "programs")

# name, size for timing (Lua takes roughly 0.2 to 2 s), small size for the CI check.
# Each program's first argument is its size.
PROGRAMS = [
    ("fib", 32, 15),
    ("loops", 5000, 60),
    ("float", 600, 40),
    ("strings", 200000, 300),
    ("sieve", 5000000, 5000),
    ("hash", 3000000, 20000),
    ("objects", 800000, 2000),
    ("dispatch", 50000, 20),
    ("closures", 6000000, 3000),
    ("game", 600, 3),
    ("native", 3000000, 3000),
]

# Programs that call hostMix need the host programs that register it.
NATIVE = {"native"}

STARTUP = "hello"


class Tools:
    """Paths of the runners and of the native-call hosts: ours, Lua 5.4's and, when given,
    LuaJIT's (its interpreter only)."""

    def __init__(self, ferite, lua, ferite_host, lua_host, luajit=None, luajit_host=None):
        self.ferite = ferite
        self.lua = lua
        self.ferite_host = ferite_host
        self.lua_host = lua_host
        self.luajit = luajit
        self.luajit_host = luajit_host

    def commands(self, name, size):
        """The Ferite and the Lua command lines running program `name` at `size`."""
        fe = os.path.join(PROGRAMS_DIR, name + ".fe")
        lua = os.path.join(PROGRAMS_DIR, name + ".lua")
        args = [] if size is None else [str(size)]
        if name in NATIVE:
            return [self.ferite_host, fe] + args, [self.lua_host, lua] + args
        return [self.ferite, fe] + args, [self.lua, lua] + args

    def luajit_command(self, name, size):
        """LuaJIT's command line for program `name`, or None without LuaJIT. A program that
        uses what Lua 5.1 lacks (integer division) has a NAME.jit.lua beside it."""
        if not self.luajit:
            return None
        script = os.path.join(PROGRAMS_DIR, name + ".jit.lua")
        if not os.path.exists(script):
            script = os.path.join(PROGRAMS_DIR, name + ".lua")
        args = [] if size is None else [str(size)]
        if name in NATIVE:
            return [self.luajit_host, script] + args
        return [self.luajit, "-joff", script] + args


def known_failing():
    """Programs our engine currently gets wrong, one name a line in known_failing.txt."""
    return timing.listed_names(os.path.join(HERE, "known_failing.txt"))

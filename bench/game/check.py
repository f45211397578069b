"""The CI check: runs every program once at its small size with our engine, Lua 5.4 and, when
given, LuaJIT (interpreter and compiler), and fails when an output differs from Lua's. It
never times anything.

    check.py FERITE LUA [LUAJIT]
"""
import sys

import suite
from suite import timing

# Far above what the small sizes need; only there so that a hang fails instead of blocking.
TIMEOUT_S = 120


def main():
    ferite, lua = sys.argv[1:3]
    luajit = sys.argv[3] if len(sys.argv) > 3 else None
    skipped = suite.known_failing()
    failures = 0
    for name, _, size, _ in suite.PROGRAMS:
        if name in skipped:
            print(f"skip  {name} (known_failing.txt)")
            continue
        fe_cmd, lua_cmd = suite.commands(ferite, lua, name, size)
        expected = timing.run_once(lua_cmd, TIMEOUT_S)
        if expected.rc != 0:
            print(f"FAIL  {name}: Lua exited with {expected.rc}\n{expected.err.decode(errors='replace')}")
            failures += 1
            continue
        wrong = []
        for cmd in [fe_cmd] + (suite.luajit_commands(luajit, name, size) if luajit else []):
            got = timing.run_once(cmd, TIMEOUT_S)
            problem = timing.failure(got, expected)
            if problem:
                wrong.append(f"{' '.join(cmd)}: {problem}\n{got.out.decode(errors='replace')}"
                             f"{got.err.decode(errors='replace')}")
        if wrong:
            print(f"FAIL  {name} at size {size}; Lua printed:\n{expected.out.decode(errors='replace')}"
                  + "".join(wrong))
            failures += 1
        else:
            print(f"ok    {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

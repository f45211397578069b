"""The CI check: runs every scaling case once at a small size with our engine and Lua 5.4 and
fails when their outputs differ. It never times anything.

    check.py SCALE_HOST LUA
"""
import subprocess
import sys

import run

# The collector's case with a small live heap; its frames still make two million objects.
SMALL = {"gc_pause": 2000, "deep_recursion": 100, "raise_in_recursion": 20}


def main():
    host, lua = sys.argv[1:3]
    failures = 0
    for name, n in run.CASES + [("gc_pause", 0)]:
        size = SMALL.get(name, max(1, n // 100))
        outs = []
        for cmd in run.commands(host, lua, name, size):
            p = subprocess.run(cmd, capture_output=True, timeout=300)
            outs.append((p.returncode, run.results(p.stdout.decode(errors="replace")), p.stderr))
        if outs[0][0] != 0 or outs[1][0] != 0 or outs[0][1] != outs[1][1]:
            print(f"FAIL  {name} at {size}: ferite {outs[0]}, lua {outs[1]}")
            failures += 1
        else:
            print(f"ok    {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Instructions per unit of work, counted by callgrind: each program in units/ runs at two
sizes under each engine, and the difference of the two counts over the difference of the
units of work done gives the cost of one unit, start-up and the rest of the program left out.

    python3 bench/lang/units.py [LABEL=FERITE ...]

Each LABEL=FERITE is a `ferite` runner to measure (by default `ours=build/ferite`); Lua 5.4
and LuaJIT's interpreter (`luajit -joff`) are measured beside them."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
UNITS_DIR = os.path.join(HERE, "units")


def fib_calls(n):
    """How many calls fib(n) makes, itself included."""
    a, b = 0, 1
    for _ in range(n + 1):
        a, b = b, a + b
    return 2 * a - 1


# name, what one unit is, the two sizes, the units of work done at a size.
UNITS = [
    ("call", "one script call (fib)", (18, 22), fib_calls),
    ("loop", "one iteration of a tight integer loop", (100000, 200000), lambda n: n),
    ("float", "one iteration of a double-heavy loop", (100000, 200000), lambda n: n),
    ("closure", "one closure invoke, in its loop", (100000, 200000), lambda n: n),
    ("method", "one method call, in its loop", (100000, 200000), lambda n: n),
    ("streq", "one == of two 16-byte strings, in its loop", (100000, 200000), lambda n: n),
]


def instructions(command):
    """Instructions the command runs, as callgrind counts them."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + command,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    return int(re.search(r"Collected : (\d+)", done.stderr).group(1))


def main():
    engines = []
    for arg in sys.argv[1:] or ["ours=" + os.path.join(HERE, "..", "..", "build", "ferite")]:
        label, path = arg.split("=", 1)
        engines.append((label, [os.path.abspath(path)], ".fe"))
    engines.append(("lua5.4", ["lua5.4"], ".lua"))
    if shutil.which("luajit"):
        engines.append(("luajit -joff", ["luajit", "-joff"], ".lua"))
    jobs = {}
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        for name, _, sizes, _ in UNITS:
            for label, runner, ext in engines:
                for size in sizes:
                    command = runner + [os.path.join(UNITS_DIR, name + ext), str(size)]
                    jobs[name, label, size] = pool.submit(instructions, command)
    print("| unit | " + " | ".join(label for label, _, _ in engines) + " |")
    print("|---|" + "---:|" * len(engines))
    for name, what, (small, large), work in UNITS:
        cells = []
        for label, _, _ in engines:
            spent = jobs[name, label, large].result() - jobs[name, label, small].result()
            cells.append("%.0f" % (spent / (work(large) - work(small))))
        print("| " + what + " | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()

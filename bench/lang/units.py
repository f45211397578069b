#!/usr/bin/env python3
"""The cost of one unit of work: each program in units/ runs at two sizes under each engine,
and the difference of the two instruction counts (callgrind) or of the two median wall times
over the difference of the units of work done gives the cost of one unit, start-up and the
rest of the program left out.

    python3 bench/lang/units.py [--runs N] [LABEL=FERITE ...]

Each LABEL=FERITE is a `ferite` runner to measure (by default `ours=build/ferite`); Lua 5.4
and LuaJIT's interpreter (`luajit -joff`) are measured beside them. Instruction counts come
first and do not depend on the machine's load; then each size is timed RUNS times, the
engines taking turns."""
import argparse
import os
import shutil
import statistics
from collections import namedtuple
from concurrent.futures import ThreadPoolExecutor

import timing

HERE = os.path.dirname(os.path.abspath(__file__))
UNITS_DIR = os.path.join(HERE, "units")

# Callgrind runs in parallel, but the machine is shared: no more than this many at once.
CALLGRIND_JOBS = 6


def fib_calls(n):
    """How many calls fib(n) makes, itself included."""
    a, b = 0, 1
    for _ in range(n + 1):
        a, b = b, a + b
    return 2 * a - 1


def per_size(n):
    return n


def hundred_per_size(n):
    return 100 * n


# The Ferite and the Lua program (units/NAME.fe, units/NAME.lua), what one unit is, the two
# sizes counted under callgrind and the two timed (large enough that the difference is tenths
# of a second in Lua), and the units of work done at a size.
Unit = namedtuple("Unit", "fe lua what counted timed work")
UNITS = [
    Unit("call", "call", "one script call (fib)", (18, 22), (25, 32), fib_calls),
    Unit("loop", "loop", "one iteration of a tight integer loop", (100000, 200000),
         (5000000, 50000000), per_size),
    Unit("float", "float", "one iteration of a double-heavy loop", (100000, 200000),
         (2000000, 20000000), per_size),
    Unit("closure", "closure", "one closure invoke, in its loop", (100000, 200000),
         (2000000, 20000000), per_size),
    Unit("method", "method", "one method call, in its loop", (100000, 200000),
         (1000000, 15000000), per_size),
    Unit("streq", "streq", "one == of two 16-byte strings, in its loop", (100000, 200000),
         (5000000, 80000000), per_size),
    Unit("local_field", "local_field", "`p = ps[i]; p.x *= drag; p.k += 1;`, in its loop",
         (1000, 2000), (20000, 200000), hundred_per_size),
    Unit("field_read", "field_read", "`t = t + .heap[i]` in a method, in its loop",
         (1000, 2000), (50000, 500000), hundred_per_size),
    Unit("field_write", "field_write", "`.heap[i] = v` in a method, in its loop",
         (1000, 2000), (50000, 600000), hundred_per_size),
    Unit("compound", "multiply", "`s *= drag` on a local double, in its loop", (100000, 200000),
         (10000000, 150000000), per_size),
    Unit("multiply", "multiply", "`s = s * drag` on a local double, in its loop", (100000, 200000),
         (10000000, 150000000), per_size),
    Unit("array_arg", "array_arg", "a call handed a 4-element array it stores, in its loop",
         (100000, 200000), (2000000, 20000000), per_size),
]


def command(engine, unit, size):
    label, runner, is_ferite = engine
    script = os.path.join(UNITS_DIR, (unit.fe + ".fe") if is_ferite else (unit.lua + ".lua"))
    return runner + [script, str(size)]


def print_table(title, engines, costs, digits):
    """One row a unit: each engine's cost, then each Ferite runner's over Lua 5.4's."""
    ferites = [e for e in engines if e[2]]
    lua = next(e for e in engines if e[0] == "lua5.4")
    print(f"{title}\n")
    print("| unit | " + " | ".join(e[0] for e in engines) + " | "
          + " | ".join(f"{e[0]} / lua5.4" for e in ferites) + " |")
    print("|---|" + "---:|" * (len(engines) + len(ferites)))
    for unit in UNITS:
        cells = [f"{costs[unit.fe, e[0]]:.{digits}f}" for e in engines]
        cells += [f"{costs[unit.fe, e[0]] / costs[unit.fe, lua[0]]:.2f}" for e in ferites]
        print(f"| {unit.what} | " + " | ".join(cells) + " |")
    print()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("engines", nargs="*", metavar="LABEL=FERITE")
    args = ap.parse_args()
    engines = []
    for arg in args.engines or ["ours=" + os.path.join(HERE, "..", "..", "build", "ferite")]:
        label, path = arg.split("=", 1)
        engines.append((label, [os.path.abspath(path)], True))
    engines.append(("lua5.4", ["lua5.4"], False))
    if shutil.which("luajit"):
        engines.append(("luajit -joff", ["luajit", "-joff"], False))

    with ThreadPoolExecutor(max_workers=CALLGRIND_JOBS) as pool:
        jobs = {(unit.fe, engine[0], size): pool.submit(timing.instructions, command(engine, unit, size))
                for unit in UNITS for engine in engines for size in unit.counted}
        counts = {}
        for unit in UNITS:
            small, large = unit.counted
            for label, _, _ in engines:
                spent = jobs[unit.fe, label, large].result() - jobs[unit.fe, label, small].result()
                counts[unit.fe, label] = spent / (unit.work(large) - unit.work(small))
    print_table("Instructions per unit (callgrind):", engines, counts, 0)

    times = {}
    for unit in UNITS:
        small, large = unit.timed
        runs = {(label, size): [] for label, _, _ in engines for size in unit.timed}
        for _ in range(args.runs):
            for size in unit.timed:
                for engine in engines:
                    runs[engine[0], size].append(timing.run_once(command(engine, unit, size), 600).seconds)
        for label, _, _ in engines:
            spent = statistics.median(runs[label, large]) - statistics.median(runs[label, small])
            times[unit.fe, label] = spent * 1e9 / (unit.work(large) - unit.work(small))
    print_table(f"Nanoseconds per unit (medians of {args.runs} runs):", engines, times, 1)
    print(f"load average after: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()

"""Builds the engine in release mode and times every game-logic program with our engine, Lua
5.4, LuaJIT's interpreter (`luajit -joff`) and LuaJIT with its compiler, side by side: one
warm-up run each, then RUNS alternating runs each, reporting medians. With --instructions it
also counts, under callgrind, the instructions each program takes with our engine, Lua 5.4
and LuaJIT's interpreter, which do not depend on the machine's load.

    python3 bench/game/run.py [--build-dir DIR] [--runs N] [--lua PATH] [--luajit PATH]
                              [--instructions] [program ...]
"""
import argparse
import os
import tempfile
from concurrent.futures import ThreadPoolExecutor

import suite
from suite import timing

# Callgrind runs in parallel, but the machine is shared: no more than this many at once.
CALLGRIND_JOBS = 6


def cell(value, digits=3):
    return "-" if value is None else f"{value:.{digits}f}"


def ratio(ours, theirs):
    return None if ours is None or theirs is None else ours / theirs


def print_times(tools, chosen, runs):
    ferite, lua, luajit = tools
    peers = [label for label, _ in suite.LUAJIT_MODES] if luajit else []
    print(f"{'program':<18}{'ferite s':>10}{'lua s':>10}" + "".join(f"{p + ' s':>16}" for p in peers)
          + f"{'/lua':>8}" + "".join(f"{'/' + p:>15}" for p in peers) + f"{'ferite MB':>11}{'lua MB':>9}")
    ratios = [[] for _ in range(1 + len(peers))]
    for name, size, _, _ in chosen:
        peer_cmds = suite.luajit_commands(luajit, name, size) if luajit else []
        m = timing.measure(*suite.commands(ferite, lua, name, size), peer_cmds, runs)
        row_ratios = [ratio(m.fe_s, t) for t in [m.lua_s] + m.peer_s]
        line = (f"{name + ' ' + str(size):<18}{cell(m.fe_s):>10}{m.lua_s:>10.3f}"
                + "".join(f"{cell(t):>16}" for t in m.peer_s)
                + f"{cell(row_ratios[0], 2):>8}" + "".join(f"{cell(r, 2):>15}" for r in row_ratios[1:])
                + f"{cell(m.fe_kb and m.fe_kb / 1024, 1):>11}{m.lua_kb / 1024:>9.1f}")
        print(line + (f"  {m.problem}" if m.problem else ""), flush=True)
        if m.fe_s is not None:
            for kept, r in zip(ratios, row_ratios):
                kept.append(r)
    for label, kept in zip(["Lua 5.4"] + peers, ratios):
        if kept:
            print(f"geometric mean of time ratios to {label} ({len(kept)} of {len(chosen)} "
                  f"programs): {timing.geomean(kept):.2f}, highest {max(kept):.2f}")


def print_instructions(tools, chosen):
    ferite, lua, luajit = tools
    engines = [("ferite", lambda name, size: suite.commands(ferite, lua, name, size)[0]),
               ("lua5.4", lambda name, size: suite.commands(ferite, lua, name, size)[1])]
    if luajit:
        engines.append(("luajit -joff", lambda name, size: suite.luajit_commands(luajit, name, size)[0]))
    with ThreadPoolExecutor(max_workers=CALLGRIND_JOBS) as pool:
        jobs = {(name, label): pool.submit(timing.instructions, command(name, size))
                for name, _, _, size in chosen for label, command in engines}
        print(f"{'program':<18}" + "".join(f"{label + ' M':>16}" for label, _ in engines)
              + "".join(f"{'/' + label:>15}" for label, _ in engines[1:]))
        ratios = [[] for _ in engines[1:]]
        for name, _, _, size in chosen:
            counts = [jobs[name, label].result() for label, _ in engines]
            row_ratios = [counts[0] / c for c in counts[1:]]
            print(f"{name + ' ' + str(size):<18}" + "".join(f"{c / 1e6:>16.0f}" for c in counts)
                  + "".join(f"{r:>15.2f}" for r in row_ratios), flush=True)
            for kept, r in zip(ratios, row_ratios):
                kept.append(r)
    for (label, _), kept in zip(engines[1:], ratios):
        print(f"geometric mean of instruction ratios to {label}: {timing.geomean(kept):.2f}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", default=os.path.join(tempfile.gettempdir(), "ferite-bench-game"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--lua", default="lua5.4")
    ap.add_argument("--luajit", default="luajit", help="LuaJIT's runner; '' leaves its columns out")
    ap.add_argument("--instructions", action="store_true",
                    help="also count instructions under callgrind, at the smaller sizes")
    ap.add_argument("programs", nargs="*")
    args = ap.parse_args()

    timing.build(args.build_dir)
    tools = (os.path.join(args.build_dir, "ferite"), args.lua, args.luajit or None)
    chosen = [p for p in suite.PROGRAMS if not args.programs or p[0] in args.programs]
    print(f"load average before: {os.getloadavg()[0]:.2f}")
    print_times(tools, chosen, args.runs)
    print(f"load average after: {os.getloadavg()[0]:.2f}")
    if args.instructions:
        print()
        print_instructions(tools, chosen)


if __name__ == "__main__":
    main()

"""Builds the engine in release mode and times every program with our engine, with Lua 5.4 and
with LuaJIT's interpreter (`luajit -joff`), side by side: one warm-up run each, then RUNS
alternating runs each, reporting medians.

    python3 bench/lang/run.py [--build-dir DIR] [--runs N] [--lua PATH] [--luajit PATH] [program ...]
"""
import argparse
import os
import sys
import tempfile

import suite
import timing

STARTUP_RUNS = 21


def measure(tools, name, size, runs):
    """Our engine, Lua and, when given, LuaJIT's interpreter on one program, side by side."""
    jit_cmd = tools.luajit_command(name, size)
    return timing.measure(*tools.commands(name, size), [jit_cmd] if jit_cmd else [], runs)


def row(name, m, unit=1.0):
    jit_s = m.peer_s[0] if m.peer_s else None
    fe_text = "-" if m.fe_s is None else f"{m.fe_s * unit:.3f}"
    ratio = "-" if m.fe_s is None else f"{m.fe_s / m.lua_s:.2f}"
    jit_text = "-" if jit_s is None else f"{jit_s * unit:.3f}"
    jit_ratio = "-" if m.fe_s is None or jit_s is None else f"{m.fe_s / jit_s:.2f}"
    fe_mem = "-" if m.fe_kb is None else f"{m.fe_kb / 1024:.1f}"
    line = (f"{name:<16}{fe_text:>10}{m.lua_s * unit:>10.3f}{ratio:>8}{jit_text:>10}{jit_ratio:>8}"
            f"{fe_mem:>12}{m.lua_kb / 1024:>12.1f}")
    return line + (f"  {m.problem}" if m.problem else "")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", default=os.path.join(tempfile.gettempdir(), "ferite-bench-lang"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--lua", default="lua5.4")
    ap.add_argument("--luajit", default="luajit", help="LuaJIT's runner; '' leaves its column out")
    ap.add_argument("programs", nargs="*")
    args = ap.parse_args()

    timing.build(args.build_dir)
    b = args.build_dir
    jit_host = os.path.join(b, "bench_native_host_luajit")
    if args.luajit and not os.path.exists(jit_host):
        sys.exit("LuaJIT's native host was not built: install libluajit-5.1-dev, or pass --luajit ''")
    tools = suite.Tools(os.path.join(b, "ferite"), args.lua, os.path.join(b, "bench_native_host"),
                        os.path.join(b, "bench_native_host_lua"), args.luajit or None, jit_host)
    chosen = [p for p in suite.PROGRAMS if not args.programs or p[0] in args.programs]

    print(f"load average before: {os.getloadavg()[0]:.2f}")
    print(f"{'program':<16}{'ferite s':>10}{'lua s':>10}{'ratio':>8}{'luajit s':>10}{'ratio':>8}"
          f"{'ferite MB':>12}{'lua MB':>12}")
    ratios, jit_ratios = [], []
    for name, size, _ in chosen:
        m = measure(tools, name, size, args.runs)
        print(row(f"{name} {size}", m), flush=True)
        if m.fe_s is not None:
            ratios.append(m.fe_s / m.lua_s)
            if m.peer_s:
                jit_ratios.append(m.fe_s / m.peer_s[0])

    print(row("start-up ms", measure(tools, suite.STARTUP, None, STARTUP_RUNS), unit=1000.0)
          + f"  (median of {STARTUP_RUNS}, not in the means)")
    if ratios:
        print(f"geometric mean of time ratios to Lua ({len(ratios)} of {len(chosen)} programs): "
              f"{timing.geomean(ratios):.2f}")
    if jit_ratios:
        print(f"geometric mean of time ratios to LuaJIT's interpreter ({len(jit_ratios)} of "
              f"{len(chosen)} programs): {timing.geomean(jit_ratios):.2f}")
    print(f"load average after: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()

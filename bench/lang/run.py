"""Builds the engine in release mode and times every program with our engine, with Lua 5.4 and
with LuaJIT's interpreter (`luajit -joff`), side by side: one warm-up run each, then RUNS
alternating runs each, reporting medians.

    python3 bench/lang/run.py [--build-dir DIR] [--runs N] [--lua PATH] [--luajit PATH] [program ...]
"""
import argparse
import math
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import suite

STARTUP_RUNS = 21


class Result:
    def __init__(self, seconds, rss_kb, rc, out, err):
        self.seconds, self.rss_kb, self.rc, self.out, self.err = seconds, rss_kb, rc, out, err


def run_once(argv, timeout, with_rss=False):
    """Runs argv to its end and takes its wall time. With with_rss, the run goes through
    /usr/bin/time for the peak RSS (a child forked straight from Python would count Python's
    own pages as its peak); that adds its own start-up, so timed runs go without it."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile(mode="r") as rss:
        wrapper = ["/usr/bin/time", "-q", "-f", "%M", "-o", rss.name] if with_rss else []
        start = time.perf_counter()
        p = subprocess.Popen(wrapper + argv, stdout=out, stderr=err, start_new_session=True)
        killer = threading.Timer(timeout, os.killpg, (p.pid, signal.SIGKILL))
        killer.start()
        p.wait()
        seconds = time.perf_counter() - start
        killer.cancel()
        out.seek(0)
        err.seek(0)
        kb = rss.read().split()
        return Result(seconds, int(kb[-1]) if kb and kb[-1].isdigit() else None, p.returncode,
                      out.read(), err.read())


def build(build_dir):
    subprocess.run(["cmake", "-S", suite.HERE, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", str(os.cpu_count() or 2)],
                   check=True, stdout=subprocess.DEVNULL)


def failure(fe, lua):
    """Why our engine's run does not count, or None when it printed what Lua printed."""
    if fe.rc < 0:
        return "timed out"
    if fe.rc > 128:
        return f"killed by signal {fe.rc - 128}"
    if fe.rc != 0:
        return f"exit status {fe.rc}"
    if fe.out != lua.out:
        return "output differs from Lua's"
    return None


def measure(fe_cmd, lua_cmd, jit_cmd, runs):
    """One warm-up run of each, which also gives the peak RSS and the outputs to compare, then
    the median time of `runs` alternating runs. Returns (fe_s, lua_s, jit_s, fe_kb, lua_kb,
    problem); jit_s is None without LuaJIT."""
    lua = run_once(lua_cmd, 600, with_rss=True)
    if lua.rc != 0:
        sys.exit(f"Lua failed on {lua_cmd}:\n{lua.err.decode(errors='replace')}")
    if jit_cmd:
        jit = run_once(jit_cmd, 600)
        if jit.rc != 0 or jit.out != lua.out:
            sys.exit(f"LuaJIT failed or printed otherwise than Lua on {jit_cmd}:\n"
                     f"{jit.err.decode(errors='replace')}")
    fe = run_once(fe_cmd, max(30.0, 50 * lua.seconds), with_rss=True)
    problem = failure(fe, lua)
    if problem:
        sys.stderr.write(f"{' '.join(fe_cmd)}: {problem}\n{fe.err.decode(errors='replace')}")
        return None, lua.seconds, None, None, lua.rss_kb, problem
    fe_times, lua_times, jit_times = [], [], []
    for _ in range(runs):
        fe_times.append(run_once(fe_cmd, 600).seconds)
        lua_times.append(run_once(lua_cmd, 600).seconds)
        if jit_cmd:
            jit_times.append(run_once(jit_cmd, 600).seconds)
    jit_s = statistics.median(jit_times) if jit_cmd else None
    return (statistics.median(fe_times), statistics.median(lua_times), jit_s, fe.rss_kb,
            lua.rss_kb, None)


def row(name, fe_s, lua_s, jit_s, fe_kb, lua_kb, problem, unit=1.0):
    fe_text = "-" if fe_s is None else f"{fe_s * unit:.3f}"
    ratio = "-" if fe_s is None else f"{fe_s / lua_s:.2f}"
    jit_text = "-" if jit_s is None else f"{jit_s * unit:.3f}"
    jit_ratio = "-" if fe_s is None or jit_s is None else f"{fe_s / jit_s:.2f}"
    fe_mem = "-" if fe_kb is None else f"{fe_kb / 1024:.1f}"
    line = (f"{name:<16}{fe_text:>10}{lua_s * unit:>10.3f}{ratio:>8}{jit_text:>10}{jit_ratio:>8}"
            f"{fe_mem:>12}{lua_kb / 1024:>12.1f}")
    return line + (f"  {problem}" if problem else "")


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", default=os.path.join(tempfile.gettempdir(), "ferite-bench-lang"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--lua", default="lua5.4")
    ap.add_argument("--luajit", default="luajit", help="LuaJIT's runner; '' leaves its column out")
    ap.add_argument("programs", nargs="*")
    args = ap.parse_args()

    build(args.build_dir)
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
        fe_s, lua_s, jit_s, fe_kb, lua_kb, problem = measure(
            *tools.commands(name, size), tools.luajit_command(name, size), args.runs)
        print(row(f"{name} {size}", fe_s, lua_s, jit_s, fe_kb, lua_kb, problem), flush=True)
        if fe_s is not None:
            ratios.append(fe_s / lua_s)
            if jit_s is not None:
                jit_ratios.append(fe_s / jit_s)

    fe_s, lua_s, jit_s, fe_kb, lua_kb, problem = measure(
        *tools.commands(suite.STARTUP, None), tools.luajit_command(suite.STARTUP, None), STARTUP_RUNS)
    print(row("start-up ms", fe_s, lua_s, jit_s, fe_kb, lua_kb, problem, unit=1000.0)
          + f"  (median of {STARTUP_RUNS}, not in the means)")
    if ratios:
        print(f"geometric mean of time ratios to Lua ({len(ratios)} of {len(chosen)} programs): "
              f"{geomean(ratios):.2f}")
    if jit_ratios:
        print(f"geometric mean of time ratios to LuaJIT's interpreter ({len(jit_ratios)} of "
              f"{len(chosen)} programs): {geomean(jit_ratios):.2f}")
    print(f"load average after: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()

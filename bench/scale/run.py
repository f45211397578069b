"""Runs every scaling case at N and at 4N with our engine and with Lua 5.4, side by side, and
shows how each one's time grows; then the collector's case, a live heap beside steady cyclic
garbage, with its longest frame and the garbage it let pile up.

    python3 bench/scale/run.py [--build-dir DIR] [--runs N] [--lua PATH] [case ...]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CASES_DIR = os.path.join(HERE, "cases")

# name, N. Each case runs at N and 4N; Lua takes roughly 0.05 to 1 s at 4N.
CASES = [
    ("keyed_delete", 10000),
    ("live_objects", 400000),
    ("short_lived", 160000),
    ("kept_closures", 100000),
    ("deep_recursion", 250),
    ("raise_in_recursion", 100),
    ("string_compare", 5000000),
    ("shift_unshift", 2500),
    ("string_building", 500000),
]

# Live heaps the collector's case runs beside.
GC_SIZES = [100000, 400000, 1600000]

LIMIT = 1.5   # at 4N: our time over Lua's, and our growth over Lua's growth


def commands(host, lua, name, n):
    return ([host, os.path.join(CASES_DIR, name + ".fe"), str(n)],
            [lua, os.path.join(CASES_DIR, name + ".lua"), str(n)])


def run_once(argv, with_rss=False):
    """Wall time, peak RSS in KB (through /usr/bin/time, when asked) and stdout of one run."""
    with tempfile.NamedTemporaryFile(mode="r") as rss:
        wrapper = ["/usr/bin/time", "-q", "-f", "%M", "-o", rss.name] if with_rss else []
        start = time.perf_counter()
        p = subprocess.run(wrapper + argv, capture_output=True, timeout=600)
        seconds = time.perf_counter() - start
        if p.returncode != 0:
            sys.exit(f"{' '.join(argv)} failed ({p.returncode}):\n{p.stderr.decode(errors='replace')}")
        kb = rss.read().split()
        return seconds, int(kb[-1]) if kb else None, p.stdout.decode(errors="replace")


def results(out):
    """The lines both engines must agree on: all but the measured ones."""
    return [line for line in out.splitlines() if not line.startswith("measured")]


def measured(out):
    for line in out.splitlines():
        if line.startswith("measured"):
            words = line.split()[1:]
            return {words[i]: int(words[i + 1]) for i in range(0, len(words), 2)}
    return {}


def timed(fe_cmd, lua_cmd, runs):
    """Medians of alternating runs, after one run each that gives the outputs and peak RSS."""
    fe_s, fe_kb, fe_out = run_once(fe_cmd, with_rss=True)
    lua_s, lua_kb, lua_out = run_once(lua_cmd, with_rss=True)
    if results(fe_out) != results(lua_out):
        sys.exit(f"{' '.join(fe_cmd)} printed\n{fe_out}\nbut Lua printed\n{lua_out}")
    fe_times, lua_times = [], []
    for _ in range(runs):
        fe_times.append(run_once(fe_cmd)[0])
        lua_times.append(run_once(lua_cmd)[0])
    return statistics.median(fe_times), statistics.median(lua_times), fe_kb, lua_kb


def build(build_dir):
    subprocess.run(["cmake", "-S", HERE, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", "8"], check=True, stdout=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", default=os.path.join(tempfile.gettempdir(), "ferite-bench-scale"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--lua", default="lua5.4")
    ap.add_argument("cases", nargs="*")
    args = ap.parse_args()
    build(args.build_dir)
    host = os.path.join(args.build_dir, "bench_scale_host")

    print(f"load average before: {os.getloadavg()[0]:.2f}")
    print(f"{'case':<16}{'N':>9}{'ferite s':>10}{'lua s':>9}{'ferite 4N':>11}{'lua 4N':>9}"
          f"{'ratio 4N':>10}{'growth':>8}{'lua grow':>10}{'ferite MB':>11}{'lua MB':>8}")
    over = []
    for name, n in CASES:
        if args.cases and name not in args.cases:
            continue
        fe1, lua1, _, _ = timed(*commands(host, args.lua, name, n), args.runs)
        fe4, lua4, fe_kb, lua_kb = timed(*commands(host, args.lua, name, 4 * n), args.runs)
        ratio, growth, lua_growth = fe4 / lua4, fe4 / fe1, lua4 / lua1
        flag = ""
        if ratio > LIMIT or growth > LIMIT * lua_growth:
            flag = "  over"
            over.append(name)
        print(f"{name:<16}{n:>9}{fe1:>10.3f}{lua1:>9.3f}{fe4:>11.3f}{lua4:>9.3f}{ratio:>10.2f}"
              f"{growth:>8.2f}{lua_growth:>10.2f}{fe_kb / 1024:>11.1f}{lua_kb / 1024:>8.1f}{flag}",
              flush=True)

    if not args.cases or "gc_pause" in args.cases:
        print()
        print(f"{'collector':<16}{'live':>9}{'ferite worst ms':>17}{'mean ms':>9}{'garbage MB':>12}"
              f"{'lua worst ms':>14}{'mean ms':>9}{'garbage MB':>12}")
        for live in GC_SIZES:
            figures = []
            for cmd in commands(host, args.lua, "gc_pause", live):
                m = measured(run_once(cmd)[2])
                figures += [m["worst_us"] / 1000, m["total_us"] / 1000 / 1000, m["garbage_kb"] / 1024]
            print(f"{'gc_pause':<16}{live:>9}{figures[0]:>17.2f}{figures[1]:>9.3f}{figures[2]:>12.1f}"
                  f"{figures[3]:>14.2f}{figures[4]:>9.3f}{figures[5]:>12.1f}", flush=True)
    print(f"load average after: {os.getloadavg()[0]:.2f}")
    if over:
        print(f"over the limits ({LIMIT}x Lua's time at 4N, or {LIMIT}x Lua's growth): {' '.join(over)}")


if __name__ == "__main__":
    main()

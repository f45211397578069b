"""Peak memory per element, ours against Lua 5.4: an array of number elements, and plain
objects with four number fields held in an array. Each case runs at its size and at size 0;
the difference of the two peak resident sets over the size is the cost of one element, the
engine's own start-up left out.

    python3 bench/memory/run.py [--build-dir DIR] [--runs N] [--lua PATH]
"""
import argparse
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lang"))
import timing  # noqa: E402  (found through bench/lang, whose build and runner this shares)

HERE = os.path.dirname(os.path.abspath(__file__))

# case, size, what one element is.
CASES = [
    ("array", 4000000, "array element (a number)"),
    ("objects", 1000000, "object with four number fields, with its array element"),
]


def peak_kb(command, runs):
    """The median peak RSS of `runs` runs of command, in KB; a failed run stops the script."""
    peaks = []
    for _ in range(runs):
        done = timing.run_once(command, 600, with_rss=True)
        if done.rc != 0:
            sys.exit(f"{' '.join(command)} failed ({done.rc}):\n{done.err.decode(errors='replace')}")
        peaks.append(done.rss_kb)
    return statistics.median(peaks)


def bytes_each(runner, script, size, runs):
    return (peak_kb(runner + [script, str(size)], runs) - peak_kb(runner + [script, "0"], runs)) * 1024 / size


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", default=os.path.join(tempfile.gettempdir(), "ferite-bench-memory"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--lua", default="lua5.4")
    args = ap.parse_args()

    timing.build(args.build_dir)
    ferite = [os.path.join(args.build_dir, "ferite")]
    print(f"{'case':<10}{'size':>10}{'ferite B':>10}{'lua B':>10}{'ratio':>8}  one element")
    for name, size, what in CASES:
        ours = bytes_each(ferite, os.path.join(HERE, name + ".fe"), size, args.runs)
        lua = bytes_each([args.lua], os.path.join(HERE, name + ".lua"), size, args.runs)
        print(f"{name:<10}{size:>10}{ours:>10.1f}{lua:>10.1f}{ours / lua:>8.2f}  {what}")


if __name__ == "__main__":
    main()

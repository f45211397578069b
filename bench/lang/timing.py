"""Running engines side by side, shared by the suites that set our engine beside Lua's: one
run's wall time, peak RSS and output; a build of the engine in release mode; the medians of
alternating runs; instruction counts under callgrind; the names a suite leaves out."""
import math
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))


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
    """The engine, its runner and the native-call hosts of bench/lang, in release mode."""
    subprocess.run(["cmake", "-S", HERE, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", str(min(8, os.cpu_count() or 2))],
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


class Measured:
    """Median wall times of one program, ours (None when our run does not count), Lua's and
    each further peer's; our and Lua's peak RSS in KB; why our run does not count, or None."""

    def __init__(self, fe_s, lua_s, peer_s, fe_kb, lua_kb, problem):
        self.fe_s, self.lua_s, self.peer_s = fe_s, lua_s, peer_s
        self.fe_kb, self.lua_kb, self.problem = fe_kb, lua_kb, problem


def measure(fe_cmd, lua_cmd, peer_cmds, runs):
    """One warm-up run of each, which also gives the peak RSS and the outputs to compare, then
    the median time of `runs` alternating runs. A peer (LuaJIT, say) must print what Lua
    prints, or the suite itself is at fault and stops."""
    lua = run_once(lua_cmd, 600, with_rss=True)
    if lua.rc != 0:
        sys.exit(f"Lua failed on {lua_cmd}:\n{lua.err.decode(errors='replace')}")
    for cmd in peer_cmds:
        peer = run_once(cmd, 600)
        if peer.rc != 0 or peer.out != lua.out:
            sys.exit(f"{cmd[0]} failed or printed otherwise than Lua on {cmd}:\n"
                     f"{peer.err.decode(errors='replace')}")
    fe = run_once(fe_cmd, max(30.0, 50 * lua.seconds), with_rss=True)
    problem = failure(fe, lua)
    if problem:
        sys.stderr.write(f"{' '.join(fe_cmd)}: {problem}\n{fe.err.decode(errors='replace')}")
        return Measured(None, lua.seconds, [None] * len(peer_cmds), None, lua.rss_kb, problem)
    commands = [fe_cmd, lua_cmd] + peer_cmds
    times = [[] for _ in commands]
    for _ in range(runs):
        for cmd, spent in zip(commands, times):
            spent.append(run_once(cmd, 600).seconds)
    medians = [statistics.median(spent) for spent in times]
    return Measured(medians[0], medians[1], medians[2:], fe.rss_kb, lua.rss_kb, None)


def instructions(command):
    """Instructions the command runs, as callgrind counts them."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + command,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    return int(re.search(r"Collected : (\d+)", done.stderr).group(1))


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))


def listed_names(path):
    """The names in a list such as known_failing.txt: one a line, `#` starting a comment."""
    names = set()
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                names.add(line)
    return names

#!/usr/bin/env python3
"""Deep structures and deep re-entry on a small C stack: scripts/deep_nesting.fe, run by
the real program on a stack of STACK_KB kilobytes (`ulimit -s`), must print exactly the
lines below (a deep array printed, compared and freed; every endless re-entry through the
engine stopped by the catchable "Stack level too deep") and nothing on standard error.

Usage: depth_test.py {ferite,server,game,uses} PROGRAM STACK_KB
The ferite runner gets the script by name; the hosts run it as finalserver.fe or
finalgame.fe from their working directory, with SDL's dummy drivers. `uses` gives the
ferite runner a chain of USES_CHAIN files each using the next, compiled one inside the
other: the compile must fail with "Stack level too deep", not crash.
"""
import os
import re
import shutil
import sys
import tempfile
import time

import harness

HUNG_AFTER = 120
EXPECTED = [
    "deep arrays print: true",
    "deep arrays compare: true false",
    "deep arrays freed",
    "toString joining itself: stack level too deep",
    "callFunction calling itself: stack level too deep",
    "attribute_missing reading itself: stack level too deep",
    "hash indexing by itself: stack level too deep",
    "eval calling itself: stack level too deep",
    "a file including itself: stack level too deep",
    "destructors dropping their own kind ended: true",
]
SCRIPT_NAMES = {"ferite": "deep_nesting.fe", "server": "finalserver.fe", "game": "finalgame.fe"}
USES_CHAIN = 5000


def on_small_stack(program, args, folder, stack_kb, name):
    """The program run from folder with its stack limited to stack_kb."""
    return harness.Program("/bin/sh", folder, ["-c", 'ulimit -s %d && exec "$@"' % stack_kb, "sh", program, *args],
                           "%s on %d KB" % (name, stack_kb))


def uses_chain(program, folder, stack_kb):
    for i in range(USES_CHAIN):
        with open(os.path.join(folder, "link%d.fe" % i), "w") as f:
            f.write('uses "link%d.fe";\n' % (i + 1) if i + 1 < USES_CHAIN else "")
    with open(os.path.join(folder, "chain.fe"), "w") as f:
        f.write('uses "console";\nuses "link0.fe";\nConsole.println("compiled");\n')
    run = on_small_stack(program, ["chain.fe"], folder, stack_kb, "a chain of uses")
    if not run.finish(time.monotonic() + HUNG_AFTER):
        return ["%s did not end within %d s" % (run.name, HUNG_AFTER)]
    if run.process.returncode != 1 or run.lines or "Stack level too deep" not in run.stderr():
        return ["%s exited with %d, printed %r, and on standard error:\n%s"
                % (run.name, run.process.returncode, run.lines, run.stderr()[-2000:])]
    return []


def deep_nesting(kind, program, folder, stack_kb):
    script = SCRIPT_NAMES[kind]
    shutil.copy(os.path.join(harness.SCRIPTS, "deep_nesting.fe"), os.path.join(folder, script))
    shutil.copy(os.path.join(harness.SCRIPTS, "self_include.fe"), folder)
    run = on_small_stack(program, [script] if kind == "ferite" else [], folder, stack_kb, kind)
    problems = []
    if not run.finish(time.monotonic() + HUNG_AFTER):
        problems.append("%s did not end within %d s" % (run.name, HUNG_AFTER))
    elif run.process.returncode != 0:
        problems.append("%s exited with %d" % (run.name, run.process.returncode))
    return problems + harness.compare(run, [re.escape(line) for line in EXPECTED])


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in list(SCRIPT_NAMES) + ["uses"]:
        sys.exit("usage: %s {ferite,server,game,uses} PROGRAM STACK_KB" % os.path.basename(sys.argv[0]))
    kind, program, stack_kb = sys.argv[1], os.path.abspath(sys.argv[2]), int(sys.argv[3])
    with tempfile.TemporaryDirectory() as folder:
        if kind == "uses":
            problems = uses_chain(program, folder, stack_kb)
        else:
            problems = deep_nesting(kind, program, folder, stack_kb)
    harness.report(kind, problems)


if __name__ == "__main__":
    main()

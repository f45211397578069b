#!/usr/bin/env python3
"""Runs every example of docs/language.md with the ferite runner and compares what it
prints with the output the guide shows after it.

Usage: language_test.py GUIDE FERITE
In the guide, a ```ferite block is a whole script, and the ```output block after it what
the script prints (standard output and error together); a ```ferite file=NAME block is a
file the scripts may use or include, put beside each of them.
"""
import os
import re
import subprocess
import sys
import tempfile

guide, ferite = sys.argv[1], os.path.abspath(sys.argv[2])
with open(guide) as f:
    text = f.read()
blocks = re.findall(r"^```(\w+)([^\n]*)\n(.*?)^```$", text, re.S | re.M)

failures = []
examples = 0
with tempfile.TemporaryDirectory() as folder:
    for kind, info, body in blocks:
        name = re.search(r"file=(\S+)", info)
        if kind == "ferite" and name:
            with open(os.path.join(folder, name.group(1)), "w") as f:
                f.write(body)
    script = None
    for kind, info, body in blocks:
        if kind == "ferite" and "file=" not in info:
            if script is not None:
                failures.append("an example without its output:\n" + script)
            script = body
        elif kind == "output":
            if script is None:
                failures.append("an output without its example:\n" + body)
                continue
            path = os.path.join(folder, "try.fe")
            with open(path, "w") as f:
                f.write(script)
            done = subprocess.run([ferite, path], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=60)
            got = done.stdout.decode("utf-8", "replace")
            examples += 1
            if got != body or done.returncode != 0:
                failures.append("the example\n%s\nprints (status %d)\n%s\nwhere the guide says\n%s"
                                % (script, done.returncode, got, body))
            script = None
if script is not None:
    failures.append("an example without its output:\n" + script)
for failure in failures:
    print("FAIL:", failure)
print("%d examples, %d failed" % (examples, len(failures)))
sys.exit(1 if failures or examples == 0 else 0)

#!/usr/bin/env python3
"""host_seeds.py DIR: gathers the seed corpus of the host fuzzer into DIR (created if
missing): every script the project runs in its programs (the examples, and the scripts of
the engine, network, robustness and soak tests), a tour of every native and the host
regression inputs, each made
whole: a `uses` of a script beside it (or of the network tests' helpers) is replaced by
that script's text, and the tests'
@NAME@ placeholders by numbers. Prints the number of seeds."""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
FOLDERS = ["examples", "tests/engine", "tests/network/scripts", "tests/robustness/scripts", "tests/soak/scripts",
           "fuzz/regressions/host", "fuzz/host_tour.fe"]
# The network tests' helpers, which the robustness scripts use too.
SHARED = os.path.join(REPO, "tests/network/scripts")
USES = re.compile(r'^\s*uses\s+"([^"]+\.fe)"\s*;\s*$', re.M)


def whole(path, seen):
    """The script's text with the scripts it uses from its own folder put in their place."""
    with open(path, encoding="latin-1") as f:
        text = f.read()

    def inline(match):
        found = [os.path.join(folder, match.group(1)) for folder in (os.path.dirname(path), SHARED)]
        found = [used for used in found if os.path.exists(used)]
        if not found:
            return match.group(0)
        if found[0] in seen:
            return ""
        seen.add(found[0])
        return whole(found[0], seen)

    return USES.sub(inline, text)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: host_seeds.py DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    count = 0
    for folder in FOLDERS:
        found = [os.path.join(REPO, folder)] if folder.endswith(".fe") else \
            [os.path.join(root, name) for root, _, files in os.walk(os.path.join(REPO, folder)) for name in sorted(files)]
        for path in found:
            if not path.endswith(".fe"):
                continue
            text = re.sub(r"@[A-Z0-9_]+@", "4470", whole(path, {path}))
            with open(os.path.join(out, os.path.relpath(path, REPO).replace("/", "_")), "w", encoding="latin-1") as f:
                f.write(text)
            count += 1
    if count == 0:
        sys.exit("host_seeds.py: no scripts found")
    print(count)


if __name__ == "__main__":
    main()

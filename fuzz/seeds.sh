#!/bin/bash
# Gathers the seed corpus for the fuzzer into the directory $1 (created if
# missing): the conformance corpus and every script of the project, under
# names made unique by their path. Prints the directory.
set -eu
out=${1:?usage: seeds.sh DIR}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
root=$(cd "$repo/.." && pwd)
mkdir -p "$out"
count=0
while IFS= read -r -d '' f; do
    rel=$(realpath "$f"); rel=${rel#"$root"/}
    cp "$f" "$out/${rel//\//_}"
    count=$((count + 1))
done < <(find "$repo/../shared/conformance" "$repo/tests" "$repo/bench" "$repo/fuzz/regressions" \
              "$repo/examples" -name '*.fe' -print0 2>/dev/null)
[ "$count" -gt 0 ] || { echo "seeds.sh: no scripts found" >&2; exit 1; }
echo "$out"

#!/bin/bash
# Gathers the seed corpus for the fuzzer into the directory $1 (created if
# missing): the conformance corpus and every script of the project, under
# names made unique by their path, except the regression inputs whose fault is
# still known (they would stop every run at once). Prints the directory.
set -eu
out=${1:?usage: seeds.sh DIR}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
root=$(cd "$repo/.." && pwd)
mkdir -p "$out"
known=$(grep -v '^#' "$here/regressions/known_failing.txt" 2>/dev/null || true)
count=0
while IFS= read -r -d '' f; do
    [ "$(dirname "$f")" = "$here/regressions" ] && grep -qxF "$(basename "$f")" <<<"$known" && continue
    rel=$(realpath "$f"); rel=${rel#"$root"/}
    cp "$f" "$out/${rel//\//_}"
    count=$((count + 1))
done < <(find "$repo/../shared/conformance" "$repo/tests" "$repo/bench" "$repo/fuzz/regressions" \
              "$repo/examples" -name '*.fe' -print0 2>/dev/null)
[ "$count" -gt 0 ] || { echo "seeds.sh: no scripts found" >&2; exit 1; }
echo "$out"

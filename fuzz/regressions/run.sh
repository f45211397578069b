#!/bin/bash
# run.sh REPLAY DIR: replays every DIR/*.fe, each in its own process, and fails
# if one is killed by a signal, exits non-zero or runs over 10 seconds. Names
# listed in DIR/known_failing.txt (faults not mended yet) are skipped. A fault
# that shows only after many scripts in one process has NAME.repeat beside
# NAME.fe: how many times to run it in that process. An input that is not text
# is kept as NAME.hex, its bytes in hexadecimal, and replayed as those bytes.
set -u
shopt -s nullglob
replay=$1 dir=$2
known=$(grep -v '^#' "$dir/known_failing.txt" 2>/dev/null || true)
err=$(mktemp)
bytes=$(mktemp)
trap 'rm -f "$err" "$bytes"' EXIT
failed=0
for f in "$dir"/*.fe "$dir"/*.hex; do
    name=$(basename "$f")
    if grep -qxF "$name" <<<"$known"; then
        echo "SKIP $name (known failing)"
        continue
    fi
    input=$f
    if [ "${f%.hex}" != "$f" ]; then
        python3 -c 'import sys; sys.stdout.buffer.write(bytes.fromhex(open(sys.argv[1]).read()))' "$f" >"$bytes"
        input=$bytes
    fi
    times=1
    [ -f "${f%.*}.repeat" ] && times=$(cat "${f%.*}.repeat")
    args=()
    for ((i = 0; i < times; i++)); do args+=("$input"); done
    timeout 10 "$replay" "${args[@]}" >/dev/null 2>"$err"
    rc=$?
    if [ "$rc" -ne 0 ]; then
        echo "FAIL $name: exit status $rc (124: hung; over 128: signal)"
        tail -n 20 "$err"
        failed=1
    fi
done
exit $failed

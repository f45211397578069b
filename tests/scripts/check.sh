#!/usr/bin/env bash
# Runs every NAME.fe here (NAME.inc.fe files are helpers) with the given ferite
# runner and compares standard output with NAME.out, the exit status with NAME.rc
# and, where NAME.err exists, standard error with it.
#   check.sh FERITE
set -u
ferite="$1"
cd "$(dirname "$0")"
failed=0
passed=0
out="$(mktemp)"
err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
for script in *.fe; do
    case "$script" in *.inc.fe) continue ;; esac
    name="${script%.fe}"
    timeout -k 2 20 "$ferite" "$script" </dev/null >"$out" 2>"$err"
    rc=$?
    if cmp -s "$out" "$name.out" && [ "$rc" = "$(tr -d ' \n' < "$name.rc")" ] &&
        { [ ! -e "$name.err" ] || cmp -s "$err" "$name.err"; }; then
        passed=$((passed + 1))
    else
        echo "FAIL $name (exit $rc)"
        failed=$((failed + 1))
    fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

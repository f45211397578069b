#!/usr/bin/env bash
# `ferite --dump` prints every function's bytecode after the peephole pass, and runs nothing.
#   check.sh FERITE
set -u
ferite="$1"
cd "$(dirname "$0")"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
failed=0
"$ferite" --dump sample.fe >"$out"
rc=$?
expect() {
    if ! grep -Eq -- "$1" "$out"; then
        echo "FAIL: no line matching /$1/"
        failed=1
    fi
}
[ "$rc" = 0 ] || { echo "FAIL: exit status $rc"; failed=1; }
expect '^function sum \(sample.fe\): 1 parameters, 3 locals'
expect '^function bump \(sample.fe\): 1 parameters'
expect '^function invoke \(sample.fe\): 1 parameters'
expect '^function !__start__ \(sample.fe\)'
# The loop's test and step are fused, and the words they cover are set in under them.
expect '^ +[0-9]+  line 9 +JLLCMP'
expect '^ +[0-9]+  line 9 +FORSTEP'
expect '^ +[0-9]+  line 9 +  \| POP'
expect '^  constant 0: 10$'
# Operands by what they are: locals by slot and name, constants by value, names by text.
expect '^ +[0-9]+  line 9 +JLLCMPF_LT +<, local 1 \(i\), local 0 \(limit\), to [0-9]+$'
expect '^ +[0-9]+  line 15 +CALL +1 argument, "sum"$'
expect '^ +[0-9]+  line 15 +REFCONST +constant 0 \(10\)$'
expect '^ +[0-9]+  line 5 +  \| MEMBER +through self, "n"$'
# Jumps by their targets' addresses: the loop's test leaves for the return after the
# loop, and its step goes back to the test.
sum="$(sed -n '/^function sum /,/^$/p' "$out")"
target() { grep -E "$1" <<<"$sum" | head -1 | sed -E 's/.*to ([0-9]+)$/\1/'; }
at() { grep -E "^ +$1  line" <<<"$sum" | head -1; }
exit_to="$(target 'JLLCMPF_LT +<, local 1')"
step_to="$(target 'FORSTEP_LT')"
at "$exit_to" | grep -q 'LOCALRETURN' || { echo "FAIL: the loop's exit goes to $exit_to: $(at "$exit_to")"; failed=1; }
at "$step_to" | grep -q 'JLLCMPF_LT' || { echo "FAIL: the loop's step goes to $step_to: $(at "$step_to")"; failed=1; }
if grep -q '^101$' "$out"; then echo "FAIL: the script ran"; failed=1; fi
# A compile error is reported as for a run.
printf 'number x = ;\n' >"$out.bad.fe"
"$ferite" --dump "$out.bad.fe" >/dev/null 2>"$out"
rc=$?
rm -f "$out.bad.fe"
[ "$rc" = 1 ] || { echo "FAIL: a compile error gave $rc"; failed=1; }
expect '^\[ferite: compile\]'
[ "$failed" = 0 ] && echo "ok"
exit "$failed"

#!/bin/bash
# Builds the fuzz target and fuzzes for a minute from the seed corpus; exits
# non-zero when an input crashes, hangs or exhausts memory, leaving it in the
# artifact directory (printed). Needs clang-14 and libclang-rt-14-dev.
#   fuzz/ci.sh [SECONDS]
set -eu
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
build=${FUZZ_BUILD_DIR:-$here/../build-fuzz}
work=$(mktemp -d /tmp/ferite-fuzz.XXXXXX)
CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
"$here/seeds.sh" "$work/seeds" >/dev/null
mkdir -p "$work/corpus" "$work/artifacts"
echo "fuzzing for ${seconds}s; artifacts in $work/artifacts"
"$build/compile_run_fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=5 -max_len=4096 \
    -dict="$here/ferite.dict" -artifact_prefix="$work/artifacts/" -print_final_stats=1 \
    "$work/corpus" "$work/seeds" 2>"$work/fuzz.log" || {
    grep -A40 -m1 -E '^==[0-9]+==ERROR|runtime error|ALARM|out-of-memory' "$work/fuzz.log" >&2 || tail -40 "$work/fuzz.log" >&2
    ls "$work/artifacts" >&2
    exit 1
}
grep -E '^stat::number_of_executed_units' "$work/fuzz.log"
rm -rf "$work"

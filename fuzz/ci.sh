#!/bin/bash
# Builds the three fuzz targets and fuzzes each for a minute from its seed corpus, side by
# side: compile_run_fuzzer, the engine alone, host_natives_fuzzer, scripts inside a host
# with every native, and audio_loaders_fuzzer, files for the sound and music loaders.
# Exits non-zero when an input crashes, hangs or exhausts memory, leaving it in the
# artifact directory (printed). Needs clang, libclang-rt-dev and sox.
#   fuzz/ci.sh [SECONDS]
set -eu
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
build=${FUZZ_BUILD_DIR:-$here/../build-fuzz}
work=$(mktemp -d /tmp/ferite-fuzz.XXXXXX)
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
"$here/seeds.sh" "$work/engine/seeds" >/dev/null
python3 "$here/host_seeds.py" "$work/host/seeds" >/dev/null
python3 "$here/audio_seeds.py" "$work/audio/seeds" >/dev/null
cp "$here/ferite.dict" "$work/engine/dict"
python3 "$here/host_dict.py" >"$work/host/dict"
cp "$here/audio.dict" "$work/audio/dict"
echo "fuzzing for ${seconds}s; artifacts in $work/*/artifacts"

# fuzz TARGET NAME TIMEOUT MAX_LEN [OPTIONS...]: runs one target in $work/NAME.
fuzz() {
    local target=$1 name=$2 timeout=$3 max_len=$4
    shift 4
    mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
    "$build/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout="$timeout" -max_len="$max_len" \
        -dict="$work/$name/dict" -artifact_prefix="$work/$name/artifacts/" -print_final_stats=1 "$@" \
        "$work/$name/corpus" "$work/$name/seeds" 2>"$work/$name/fuzz.log"
}

# Leaks inside the system's libraries are not the targets' (SDL 2's, under Debian 13's
# sdl12-compat, among them): the sanitized suite's suppressions hold here too.
export LSAN_OPTIONS="suppressions=$here/../tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# The host target's natives print why a file does not load: its output is closed.
fuzz compile_run_fuzzer engine 5 4096 &
engine=$!
fuzz host_natives_fuzzer host 10 4096 -close_fd_mask=3 &
host=$!
# The seeds of the audio fuzzer are whole files of some kilobytes. It meets the leaks of
# SDL_mixer's and its decoders' error paths besides.
cat "$here/../tests/lsan.supp" "$here/audio_lsan.supp" >"$work/audio/lsan.supp"
LSAN_OPTIONS="suppressions=$work/audio/lsan.supp:print_suppressions=0" fuzz audio_loaders_fuzzer audio 10 32768 &
audio=$!
failed=0
for name in engine host audio; do
    if wait "${!name}"; then
        echo "$name: $(grep -E '^stat::number_of_executed_units' "$work/$name/fuzz.log")"
    else
        echo "$name: failed" >&2
        grep -A40 -m1 -E '^==[0-9]+==ERROR|runtime error|ALARM|out-of-memory' "$work/$name/fuzz.log" >&2 ||
            tail -40 "$work/$name/fuzz.log" >&2
        ls "$work/$name/artifacts" >&2
        failed=1
    fi
done
[ "$failed" -eq 0 ] || exit 1
rm -rf "$work"

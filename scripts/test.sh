#!/usr/bin/env bash
# Builds everything and runs the whole test suite, first installing whatever Debian packages
# of scripts/debian-packages-play and scripts/debian-packages are missing. A build folder
# that scripts/play.sh configured without the tests gets them.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh

cmake -S . -B build -DBUILD_TESTING=ON
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer, leak
# detection on. System libraries' own leaks are suppressed (tests/lsan.supp); the
# engine tests start the programs under stdbuf, whose preload ASan must accept. The
# arena match is left out here: it plays by the clock, and a sanitized build plays
# too slowly for its scoring checks. (The container test is not in this build at all.)
cmake -S . -B build-san -DFERITE_SANITIZE=ON -DBUILD_TESTING=ON
cmake --build build-san -j"$(nproc)"
ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0 \
LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp":print_suppressions=0 \
    ctest --test-dir build-san --output-on-failure -j"$(nproc)" -E '^game_arena_match$'

#!/usr/bin/env bash
# Synthesises the first game's one sound, a short chime, so that it can be rebuilt from this
# file alone. Needs sox (Debian: sox). The result is committed; run this only to change it.
set -euo pipefail
cd "$(dirname "$0")"
sox -n -r 22050 -c 1 -b 16 ding.wav synth 0.18 sine 1320 sine 1980 remix - fade 0 0.18 0.15 gain -9
ls -l ding.wav

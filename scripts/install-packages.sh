#!/usr/bin/env bash
# Installs whichever Debian packages of scripts/debian-packages-play (what building and
# playing needs) and scripts/debian-packages (what the tests and tools need besides) are
# missing; with --play, of the first list alone.
#
#   scripts/install-packages.sh [--play]
set -euo pipefail
cd "$(dirname "$0")/.."

lists=(scripts/debian-packages-play scripts/debian-packages)
case "${1:-}" in
    "") ;;
    --play) lists=(scripts/debian-packages-play) ;;
    *) echo "usage: $0 [--play]" >&2; exit 2 ;;
esac

# A package counts as there when it, or an installed package that provides it, is
# installed: on Debian 12 libsdl1.2-compat-dev stands in for libsdl1.2-dev, and installing
# the latter would replace the SDL 1.2 the user chose.
present=$(dpkg-query -W -f='${db:Status-Abbrev}|${Package},${Provides}\n' |
    sed -n 's/^ii *|//p' | tr ',' '\n' | sed 's/ *(.*//; s/^ *//' | sort -u)
missing=()
while read -r package; do
    case "$package" in '' | '#'*) continue ;; esac
    grep -qxF -- "$package" <<<"$present" || missing+=("$package")
done < <(cat "${lists[@]}")
if [ "${#missing[@]}" -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update
    "${sudo[@]}" apt-get install -y "${missing[@]}"
fi

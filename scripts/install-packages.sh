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

missing=()
while read -r package; do
    case "$package" in '' | '#'*) continue ;; esac
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done < <(cat "${lists[@]}")
if [ "${#missing[@]}" -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update
    "${sudo[@]}" apt-get install -y "${missing[@]}"
fi

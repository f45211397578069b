#!/usr/bin/env bash
# Builds the game server's container image with podman, from programs already built here.
#
#   deploy/make-image.sh [--build DIR] [--game DIR] [--tag NAME]
#
# --build names the build folder holding `server` (default: build), --game the game folder
# the image serves (default: examples/arena), --tag the image's name (default:
# localhost/game-server:latest).
#
# No image registry is needed: the base is a Debian root made here by mmdebstrap, holding
# only the Essential packages and the libraries of deploy/base-packages, of the same Debian
# release as this machine, so that the server built here runs there. The base is made once
# for each package list and kept: as an image in podman's store and as a tarball in the cache
# folder (FERITE_IMAGE_CACHE, default ~/.cache/ferite-server-image), from which a fresh store
# takes it again without a download.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
checkout=$(dirname "$here")

build=build
game=examples/arena
tag=localhost/game-server:latest
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --game) game=$2; shift 2 ;;
        --tag) tag=$2; shift 2 ;;
        *) echo "usage: $0 [--build DIR] [--game DIR] [--tag NAME]" >&2; exit 2 ;;
    esac
done
cd "$checkout"
[ -x "$build/server" ] || { echo "make-image: no server program in $build; build first" >&2; exit 1; }
[ -d "$game" ] || { echo "make-image: no game folder $game" >&2; exit 1; }

suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
packages=$(paste -sd, "$here/base-packages")
# Documentation and keyboard maps are left out: the server reads neither, and with the
# dummy video driver nothing asks for a keymap.
mmdebstrap_options=(
    --variant=essential
    --hook-dir=/usr/share/mmdebstrap/hooks/merged-usr
    --include="$packages"
    --dpkgopt='path-exclude=/usr/share/doc/*'
    --dpkgopt='path-exclude=/usr/share/man/*'
    --dpkgopt='path-exclude=/usr/share/info/*'
    --dpkgopt='path-exclude=/usr/share/locale/*'
    --dpkgopt='path-exclude=/usr/share/X11/xkb/*'
)
key=$(printf '%s\n' "$suite" "${mmdebstrap_options[@]}" | sha256sum | cut -c1-16)
base=localhost/game-server-base:$key

if ! podman image exists "$base"; then
    cache=${FERITE_IMAGE_CACHE:-${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/ferite-server-image}
    tarball=$cache/base-$key.tar
    if [ ! -f "$tarball" ]; then
        # Builds running side by side each make their own and the last one's is kept.
        mkdir -p "$cache"
        echo "make-image: making the $suite base with mmdebstrap"
        if ! mmdebstrap --format=tar "${mmdebstrap_options[@]}" "$suite" "$tarball.$$" \
                >"$tarball.$$.log" 2>&1; then
            cat "$tarball.$$.log" >&2
            rm -f "$tarball.$$" "$tarball.$$.log"
            exit 1
        fi
        rm -f "$tarball.$$.log"
        mv "$tarball.$$" "$tarball"
    fi
    podman import --quiet "$tarball" "$base" >/dev/null
fi

# The build context holds just what the image takes; the server loses its debugging
# symbols on the way.
context=$(mktemp -d)
trap 'rm -rf "$context"' EXIT
mkdir -p "$context/deploy/container"
objcopy --strip-unneeded "$build/server" "$context/server"
cp "$here/container/start-server" "$context/deploy/container/"
cp -r "$game" "$context/game"
podman build --quiet --pull=never -f "$here/Containerfile" --build-arg BASE="$base" \
    --build-arg GAME=game --build-arg SERVER=server -t "$tag" "$context" >/dev/null
echo "make-image: built $tag"

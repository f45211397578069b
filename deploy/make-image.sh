#!/usr/bin/env bash
# Builds the game server's container image with podman, from programs already built here.
#
#   deploy/make-image.sh [--build DIR] [--game DIR] [--tag NAME] [--release NAME]
#
# --build names the build folder holding `server` (default: build), --game the game folder
# the image serves (default: examples/arena), --tag the image's name (default:
# localhost/game-server:latest), --release the Debian release of the image's root (default:
# trixie, Debian 13; bookworm is Debian 12).
#
# No image registry is needed: the base is a Debian root made here by mmdebstrap, holding
# only the Essential packages and the libraries of deploy/base-packages. A server built on
# Debian 12 runs on either release; one built on Debian 13 needs the Debian 13 base (the
# C library it was built with is newer). The base is made once
# for each package list and kept: as an image in podman's store and as a tarball in the cache
# folder (FERITE_IMAGE_CACHE, default ~/.cache/ferite-server-image), from which a fresh store
# takes it again without a download.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
checkout=$(dirname "$here")

build=build
game=examples/arena
tag=localhost/game-server:latest
release=trixie
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --game) game=$2; shift 2 ;;
        --tag) tag=$2; shift 2 ;;
        --release) release=$2; shift 2 ;;
        *) echo "usage: $0 [--build DIR] [--game DIR] [--tag NAME] [--release NAME]" >&2; exit 2 ;;
    esac
done
cd "$checkout"
[ -x "$build/server" ] || { echo "make-image: no server program in $build; build first" >&2; exit 1; }
[ -d "$game" ] || { echo "make-image: no game folder $game" >&2; exit 1; }

packages=$(paste -sd, "$here/base-packages")
# Documentation and keyboard maps are left out: the server reads neither, and with the
# dummy video driver nothing asks for a keymap. Nor does anything load Mesa's drivers and
# the LLVM they compile shaders with (SDL 2, under Debian 13's SDL 1.2, links only
# libgbm, which looks for them when a program draws on a graphics card): two thirds of a
# Debian 13 base.
mmdebstrap_options=(
    --variant=essential
    --hook-dir=/usr/share/mmdebstrap/hooks/merged-usr
    --include="$packages"
    --dpkgopt='path-exclude=/usr/share/doc/*'
    --dpkgopt='path-exclude=/usr/share/man/*'
    --dpkgopt='path-exclude=/usr/share/info/*'
    --dpkgopt='path-exclude=/usr/share/locale/*'
    --dpkgopt='path-exclude=/usr/share/X11/xkb/*'
    --dpkgopt='path-exclude=/usr/lib/*/libLLVM*'
    --dpkgopt='path-exclude=/usr/lib/*/libgallium*'
    --dpkgopt='path-exclude=/usr/lib/*/libz3.so*'
    --dpkgopt='path-exclude=/usr/lib/*/dri/*'
    --dpkgopt='path-exclude=/usr/lib/*/gbm/*'
)
key=$(printf '%s\n' "$release" "${mmdebstrap_options[@]}" | sha256sum | cut -c1-16)
base=localhost/game-server-base:$key

if ! podman image exists "$base"; then
    cache=${FERITE_IMAGE_CACHE:-${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/ferite-server-image}
    tarball=$cache/base-$key.tar
    if [ ! -f "$tarball" ]; then
        # Builds running side by side each make their own and the last one's is kept.
        mkdir -p "$cache"
        echo "make-image: making the $release base with mmdebstrap"
        if ! mmdebstrap --format=tar "${mmdebstrap_options[@]}" "$release" "$tarball.$$" \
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

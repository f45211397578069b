#!/usr/bin/env bash
# Builds the game server's container image with podman, from programs already built here.
#
#   deploy/make-image.sh [--build DIR] [--game DIR] [--tag NAME] [--release NAME] [--source URL]
#                        [--refresh-base]
#
# --build names the build folder holding `server` (default: build), --game the game folder
# the image serves (default: examples/arena), --tag the image's name (default:
# localhost/game-server:VERSION, the project's version in CMakeLists.txt), --release the
# Debian release of the image's build root (trixie, Debian 13, or bookworm, Debian 12; by
# default the release of this machine, where the server was built, and trixie elsewhere),
# --source the address of the sources for the image's label (default: the checkout's
# origin remote).
#
# No image registry is needed: the base is a Debian root made here by mmdebstrap, holding
# only the Essential packages and the libraries of deploy/base-packages, with the release's
# updates and security updates as they stood when it was made. A server runs on the base of
# the release it was built on: the libraries it links change their names between releases
# (libFLAC.so.12 on Debian 12 is libFLAC.so.14 on Debian 13), and Debian 13's C library is
# newer. The base is made once for each package list and kept: as an
# image in podman's store and as a tarball in the cache folder (FERITE_IMAGE_CACHE, default
# ~/.cache/ferite-server-image), from which a fresh store takes it again without a download.
# --refresh-base makes it anew, taking the updates released since.
#
# The image is the same, to its ID, for the same inputs: its times are SOURCE_DATE_EPOCH
# (default: the time of the checkout's last commit), and its labels say the version, the
# commit (with -dirty when files differ from it) and the source.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
checkout=$(dirname "$here")
cd "$checkout"

version=$(sed -n 's/^project([^)]*VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "make-image: no project version in CMakeLists.txt" >&2; exit 1; }
build=build
game=examples/arena
tag=localhost/game-server:$version
release=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
case "$release" in bookworm | trixie) ;; *) release=trixie ;; esac
source=$(git remote get-url origin 2>/dev/null || true)
refresh=false
usage="usage: $0 [--build DIR] [--game DIR] [--tag NAME] [--release NAME] [--source URL] [--refresh-base]"
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --game) game=$2; shift 2 ;;
        --tag) tag=$2; shift 2 ;;
        --release) release=$2; shift 2 ;;
        --source) source=$2; shift 2 ;;
        --refresh-base) refresh=true; shift ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done
[ -x "$build/server" ] || { echo "make-image: no server program in $build; build first" >&2; exit 1; }
[ -d "$game" ] || { echo "make-image: no game folder $game" >&2; exit 1; }

packages=$(paste -sd, "$here/base-packages")
mirrors=(
    "deb http://deb.debian.org/debian $release main"
    "deb http://deb.debian.org/debian $release-updates main"
    "deb http://deb.debian.org/debian-security $release-security main"
)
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
key=$(printf '%s\n' "$release" "${mmdebstrap_options[@]}" "${mirrors[@]}" | sha256sum | cut -c1-16)
base=localhost/game-server-base:$key
cache=${FERITE_IMAGE_CACHE:-${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/ferite-server-image}
tarball=$cache/base-$key.tar

old_base=
if $refresh; then
    old_base=$(podman image inspect --format '{{.Id}}' "$base" 2>/dev/null || true)
    rm -f "$tarball"
fi
if $refresh || ! podman image exists "$base"; then
    if [ ! -f "$tarball" ]; then
        # Builds running side by side each make their own and the last one's is kept.
        mkdir -p "$cache"
        echo "make-image: making the $release base with mmdebstrap"
        if ! mmdebstrap --format=tar "${mmdebstrap_options[@]}" "$release" "$tarball.$$" "${mirrors[@]}" \
                >"$tarball.$$.log" 2>&1; then
            cat "$tarball.$$.log" >&2
            rm -f "$tarball.$$" "$tarball.$$.log"
            exit 1
        fi
        rm -f "$tarball.$$.log"
        mv "$tarball.$$" "$tarball"
    fi
    podman import --quiet "$tarball" "$base" >/dev/null
    # The base it replaces goes, unless an image still stands on it.
    if [ -n "$old_base" ]; then
        podman rmi "$old_base" >/dev/null 2>&1 || true
    fi
fi

# Outside a Git checkout (sources from an archive) the time is that of CMakeLists.txt and
# the revision unknown.
if revision=$(git rev-parse HEAD 2>/dev/null); then
    epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
    if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
        revision=$revision-dirty
    fi
else
    revision=unknown
    epoch=${SOURCE_DATE_EPOCH:-$(stat -c %Y CMakeLists.txt)}
fi
created=$(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)

# The build context holds just what the image takes; the server loses its debugging
# symbols on the way. Every build runs anew (no cached layers): an image that is the same
# for the same inputs is then shown to be, not taken from the cache.
context=$(mktemp -d)
trap 'rm -rf "$context"' EXIT
mkdir -p "$context/deploy/container"
objcopy --strip-unneeded "$build/server" "$context/server"
cp "$here/container/runtime-files" "$context/deploy/container/"
cp -r "$game" "$context/game"
podman build --quiet --pull=never --layers=false --timestamp "$epoch" -f "$here/Containerfile" \
    --build-arg BASE="$base" --build-arg GAME=game --build-arg SERVER=server \
    --build-arg VERSION="$version" --build-arg REVISION="$revision" --build-arg SOURCE="$source" \
    --build-arg CREATED="$created" -t "$tag" "$context" >/dev/null
echo "make-image: built $tag"

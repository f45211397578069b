#!/usr/bin/env bash
# Turns a game folder into what a friend runs without building anything.
#
#   dist/ship-game.sh FOLDER [--name NAME] [--title TITLE] [--version VERSION]
#                            [--maintainer 'NAME <EMAIL>'] [--out DIR] [--build DIR]
#
# FOLDER holds the game's finalgame.fe (and finalserver.fe for a networked game) with its
# assets. Two files come out in DIR (default: ship/ in the current folder):
#
#   NAME_VERSION_ARCH.deb            a Debian package that depends on Debian's libraries
#                                    and puts NAME (and NAME-server) on the path and NAME
#                                    on the desktop's menu;
#   NAME-VERSION-linux-MACHINE.tar.gz  for other distributions: the programs, the libraries
#                                    they need beyond the C library, the game folder and the
#                                    launchers, to run from wherever it is unpacked.
#
# NAME defaults to the folder's name, TITLE (the menu's name) to NAME, VERSION to 1.0, the
# maintainer to DEBFULLNAME and DEBEMAIL (or the user and host names). The programs are
# built for release in build-ship of the checkout; --build takes them as they are from
# another build folder instead.
set -euo pipefail
checkout=$(cd "$(dirname "$0")/.." && pwd)
here=$(pwd)

usage() {
    echo "usage: $0 FOLDER [--name NAME] [--title TITLE] [--version VERSION] [--maintainer 'NAME <EMAIL>'] [--out DIR] [--build DIR]" >&2
    exit 2
}
[ $# -ge 1 ] || usage
case "$1" in -*) usage ;; esac
folder=$(cd "$1" && pwd) || exit 1
shift
name=$(basename "$folder" | tr '[:upper:]' '[:lower:]')
title=
version=1.0
maintainer="${DEBFULLNAME:-$(id -un)} <${DEBEMAIL:-$(id -un)@$(hostname)}>"
out=$here/ship
build=
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case "$1" in
        --name) name=$2 ;;
        --title) title=$2 ;;
        --version) version=$2 ;;
        --maintainer) maintainer=$2 ;;
        --out) out=$2 ;;
        --build) build=$2 ;;
        *) usage ;;
    esac
    shift 2
done
title=${title:-$name}
case "$out" in /*) ;; *) out=$here/$out ;; esac
case "$build" in /* | "") ;; *) build=$here/$build ;; esac

fail() {
    echo "ship-game: $*" >&2
    exit 1
}
# Debian's rules for a package's name and version, which the file names share.
[[ "$name" =~ ^[a-z0-9][a-z0-9+.-]+$ ]] || fail "'$name' cannot name a package: give --name (lower-case letters, digits, + - .)"
[[ "$version" =~ ^[0-9][A-Za-z0-9.+~-]*$ ]] || fail "'$version' is not a package version"
programs=()
[ -f "$folder/finalgame.fe" ] && programs+=(game)
[ -f "$folder/finalserver.fe" ] && programs+=(server)
[ ${#programs[@]} -gt 0 ] || fail "$folder holds neither finalgame.fe nor finalserver.fe"

if [ -z "$build" ]; then
    build=$checkout/build-ship
    mkdir -p "$build"
    if ! { [ -f "$build/CMakeCache.txt" ] ||
           cmake -S "$checkout" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF; } >"$build/ship-build.log" 2>&1 ||
       ! cmake --build "$build" -j"$(nproc)" --target "${programs[@]}" >>"$build/ship-build.log" 2>&1; then
        tail -n 40 "$build/ship-build.log" >&2
        fail "the build failed (log: $build/ship-build.log)"
    fi
fi
for program in "${programs[@]}"; do
    [ -x "$build/$program" ] || fail "no $program program in $build; build it first"
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$out"
arch=$(dpkg --print-architecture)

# The game folder as it is, less version control.
copy_game() {
    mkdir -p "$1"
    tar -C "$folder" --exclude-vcs -cf - . | tar -C "$1" -xf -
}

# A launcher: the program started in the game's folder, which scripts read their files from.
launcher() {   # file program-path game-folder [environment line]
    {
        echo '#!/bin/sh'
        echo "# Starts $name's $(basename "$2") in the game's folder."
        [ -z "${4:-}" ] || echo "$4"
        echo "cd \"$3\" || exit 1"
        echo "exec \"$2\" \"\$@\""
    } >"$1"
    chmod 755 "$1"
}

# ---- the Debian package ----
# Laid out under debian/NAME, as dpkg-shlibdeps expects a package's files.
mkdir -p "$stage/deb/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" >"$stage/deb/debian/control"
root=$stage/deb/debian/$name
lib=/usr/lib/games/$name
share=/usr/share/games/$name
mkdir -p "$root/DEBIAN" "$root$lib" "$root/usr/games" "$root/usr/share/doc/$name"
copy_game "$root$share"
shlibs_args=()
for program in "${programs[@]}"; do
    objcopy --strip-unneeded "$build/$program" "$root$lib/$program"
    shlibs_args+=(-e "$root$lib/$program")
done
if [ -f "$folder/finalgame.fe" ]; then
    launcher "$root/usr/games/$name" "$lib/game" "$share"
    mkdir -p "$root/usr/share/applications"
    cat >"$root/usr/share/applications/$name.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=$title
Comment=$title, made with the ferite game runtime
Exec=$name
Terminal=false
Categories=Game;
EOF
fi
[ -f "$folder/finalserver.fe" ] && launcher "$root/usr/games/$name-server" "$lib/server" "$share"
cp "$checkout/LICENSE" "$root/usr/share/doc/$name/copyright"
# Its one warning, on programs it does not find in the place a package build puts them, is
# about the paths of symbols files, which no program of a game has.
depends=$(cd "$stage/deb" && dpkg-shlibdeps -O "${shlibs_args[@]}" 2> >(grep -v 'should already be installed' >&2) |
    sed -n 's/^shlibs:Depends=//p')
# Engine.loadDefaultFont opens the font of fonts-dejavu-core, where the programs were built.
depends="$depends, fonts-dejavu-core"
chmod -R u+rwX,go+rX,go-w "$root"
cat >"$root/DEBIAN/control" <<EOF
Package: $name
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Section: games
Priority: optional
Description: $title
 $title is a game written in Ferite; its package runs it with the ferite game
 runtime's programs and Debian's libraries.
EOF
deb=$out/${name}_${version}_$arch.deb
dpkg-deb --root-owner-group --build "$root" "$deb" >/dev/null

# ---- the self-contained archive ----
top=$name-$version
bundle=$stage/tar/$top
mkdir -p "$bundle/bin" "$bundle/lib" "$bundle/licences" "$bundle/share/ferite-game-runtime/fonts"
copy_game "$bundle/game"
for program in "${programs[@]}"; do
    objcopy --strip-unneeded "$build/$program" "$bundle/bin/$program"
done
# The font where the programs look for it from their own folder (default_font.cpp).
cp "$(sed -n 's/^GAME_DEFAULT_FONT:FILEPATH=//p' "$build/CMakeCache.txt")" "$bundle/share/ferite-game-runtime/fonts/"

# Every library the programs load, with what each loads in turn, but the C library's own:
# every system has those, and they must match the system's dynamic loader.
c_library='^(linux-vdso|ld-linux|libc|libm|libdl|libpthread|librt|libresolv|libutil|libanl|libmvec|libnsl|libBrokenLocale|libnss_[a-z]+)\.so'
libraries() {
    ldd "$@" | awk '$2 == "=>" && $3 ~ /^\// { print $1, $3 }' | sort -u | grep -Ev "$c_library" || true
}
mapfile -t bundled < <(libraries "$bundle"/bin/*)
# SDL 1.2's compatibility layer (Debian 13 on) loads SDL 2 by name, where ldd does not see it.
sdl2=$(ldconfig -p | awk '$1 == "libSDL2-2.0.so.0" { print $NF; exit }')
if [ -n "$sdl2" ] && grep -qa 'libSDL2-2.0.so.0' "$(ldd "$bundle/bin/${programs[0]}" | awk '$1 == "libSDL-1.2.so.0" { print $3 }')"; then
    mapfile -t -O "${#bundled[@]}" bundled < <(printf 'libSDL2-2.0.so.0 %s\n' "$sdl2"; libraries "$sdl2")
fi
declare -A licensed
for entry in "${bundled[@]}"; do
    soname=${entry%% *}
    file=$(readlink -f "${entry#* }")
    cp "$file" "$bundle/lib/$soname"
    # Each library's licence, from its Debian package's copyright file.
    package=$(dpkg -S "$file" 2>/dev/null || dpkg -S "${file#/usr}" 2>/dev/null || true)
    package=${package%%:*}
    if [ -n "$package" ] && [ -z "${licensed[$package]:-}" ]; then
        licensed[$package]=1
        if [ -f "/usr/share/doc/$package/copyright" ]; then
            cp "/usr/share/doc/$package/copyright" "$bundle/licences/$package"
        else
            echo "ship-game: no licence of $package here (the system leaves the packages' documents out)" >&2
        fi
    fi
done
cp "$checkout/dist/fonts/DejaVu-LICENSE" "$bundle/licences/fonts-dejavu-core"
cp "$checkout/LICENSE" "$bundle/licences/ferite-game-runtime"

environment='LD_LIBRARY_PATH="$here/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"; export LD_LIBRARY_PATH'
locate='here=$(dirname "$(readlink -f "$0")")'
[ -f "$folder/finalgame.fe" ] && launcher "$bundle/$name" '$here/bin/game' '$here/game' "$locate; $environment"
[ -f "$folder/finalserver.fe" ] && launcher "$bundle/$name-server" '$here/bin/server' '$here/game' "$locate; $environment"
# The newest C library version the programs and libraries ask for: the oldest system they run on.
glibc=$(objdump -T "$bundle"/bin/* "$bundle"/lib/* 2>/dev/null | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -n 1)
{
    echo "$title $version"
    echo
    [ -f "$folder/finalgame.fe" ] && echo "To play, run ./$name from this folder (it may be moved anywhere)."
    [ -f "$folder/finalserver.fe" ] && echo "./$name-server runs the game's server."
    echo
    echo "It needs a Linux system on $(uname -m) with the GNU C library ${glibc#GLIBC_} or newer, and"
    echo "an X display. Everything else it uses is here: the game in game/, its programs in bin/,"
    echo "the libraries they load in lib/, and their licences in licences/."
} >"$bundle/README"
machine=$(uname -m)
archive=$out/$top-linux-$machine.tar.gz
tar -C "$stage/tar" --owner=0 --group=0 --numeric-owner -czf "$archive" "$top"

echo "$deb ($(du -h "$deb" | cut -f1))"
echo "$archive ($(du -h "$archive" | cut -f1))"

#!/bin/bash
# currentWorkingDirectory in folders whose paths are about as long as its first buffer and
# far longer, and after its folder has been removed under it.
source "$(dirname "$0")/lib.sh"

start_display
export SDL_AUDIODRIVER=dummy

# $1 copies of the letter $2.
letters() {
    head -c "$1" /dev/zero | tr '\0' "$2"
}

# Makes a folder below the scratch folder whose absolute path is exactly $1 bytes long.
folder_of_length() {
    local path
    path="$(cd "$work" && pwd -P)/d"
    # Segments of 100 bytes, leaving room for a last one of at least one byte.
    while [ $((${#path} + 103)) -le "$1" ]; do
        path="$path/$(letters 100 x)"
    done
    path="$path/$(letters $(($1 - ${#path} - 1)) y)"
    mkdir -p "$path"
    echo "$path"
}

for length in 126 127 128 255 256 600 2000; do
    dir=$(folder_of_length "$length")
    start_game "$dir" "$here/working_directory.fe"
    wait_until test -s "$work/stdout"
    rm -rf "$work/d"
    wait_game
    printf '%s\n' "$dir" "error 2: No such file or directory" "result length 0" >"$work/expected"
    expect_output "$work/expected"
done
finish

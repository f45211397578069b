# Shared by the engine tests: a private X server, a scratch folder, the game program run on
# a script in it, and checks on what it printed and drew.
#
# The test's environment names the programs: GAME (the game host) and CLOSE_WINDOW,
# WRITE_WAV, CURSOR_SHOWN (the helpers built beside the tests).
set -euo pipefail

: "${GAME:?GAME must name the game program}"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
xvfb_pid=
game_pid=
failures=0

cleanup() {
    if [ -n "$game_pid" ]; then kill "$game_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Ends the test: non-zero when any check failed.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}

# Polls until the command succeeds; gives up after 30 s so a hung game cannot stall the run.
wait_until() {
    local tries=300
    until "$@"; do
        tries=$((tries - 1))
        if [ "$tries" -le 0 ]; then
            echo "gave up waiting for: $*" >&2
            return 1
        fi
        sleep 0.1
    done
}

# Starts an X server on a display number of its own choosing, so tests may run side by side.
# Without -noreset the server resets each time its last client leaves, and refuses
# connections meanwhile: SDL opens the display twice in a row while starting, and a refused
# second open makes SDL_Init fail. (setScreen then starts the video itself, which switches
# off the Unicode key translation the host had switched on.)
start_display() {
    local display_file="$work/display"
    : >"$display_file"
    Xvfb -noreset -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    xvfb_pid=$!
    wait_until test -s "$display_file"
    export DISPLAY=":$(head -n 1 "$display_file")"
    # The pointer starts at the screen's centre, where sdl12-compat opens a window (SDL
    # 1.2 opens it at the top left): parked in the corner, it is over a window only once a
    # test moves it there with pointer_to.
    xdotool mousemove 1023 767
}

# Runs the game in folder $1 on the script $2 (copied in as finalgame.fe), in the
# background. Its output goes to stdout and stderr in the scratch folder, line by line, so
# that a test can wait on a line while the game runs.
start_game() {
    local dir=$1 script=$2
    cp "$script" "$dir/finalgame.fe"
    : >"$work/stdout"
    (cd "$dir" && exec stdbuf -oL "$GAME" >"$work/stdout" 2>"$work/stderr") &
    game_pid=$!
}

# Waits for the game started last to end by itself.
wait_game() {
    wait_until sh -c "! kill -0 $game_pid 2>/dev/null" || { kill "$game_pid" 2>/dev/null || true; }
    wait "$game_pid" 2>/dev/null || true
    game_pid=
}

# Runs the game in folder $1 on script $2 to its end.
run_game() {
    start_game "$1" "$2"
    wait_game
}

# Waits until the game's standard output holds the line $1.
wait_for_line() {
    wait_until grep -qxF -- "$1" "$work/stdout"
}

# The game's top-level window.
game_window() {
    timeout 30 xdotool search --sync --onlyvisible --classname '^game$' | head -n 1
}

# Moves the pointer to ($1, $2) in the game's window, wherever the window opened. X sends
# the keys to the window under the pointer: the keys a test presses after it reach the game.
pointer_to() {
    xdotool mousemove --window "$(game_window)" "$1" "$2"
}

# Sends the window manager's close request, as a window's close button does.
close_game_window() {
    "$CLOSE_WINDOW" "$(game_window)"
}

# quad.png (with an alpha channel) and quad.bmp (24-bit) in the scratch folder: 16 x 8
# pixels in quarters, red at the top left, blue top right, lime bottom left, white bottom right.
make_quad_images() {
    convert -size 16x8 xc:white +antialias \
        -fill red -draw 'rectangle 0,0 7,3' -fill blue -draw 'rectangle 8,0 15,3' \
        -fill lime -draw 'rectangle 0,4 7,7' "PNG32:$work/quad.png"
    convert "$work/quad.png" -type TrueColor "BMP3:$work/quad.bmp"
}

# Compares the game's standard output with the file $1, byte for byte.
expect_output() {
    if ! cmp -s "$1" "$work/stdout"; then
        fail "output differs from $(basename "$1")"
        diff "$1" "$work/stdout" >&2 || true
        if [ -s "$work/stderr" ]; then
            echo "--- stderr:" >&2
            cat "$work/stderr" >&2
        fi
    fi
}

# Saves the game window's pixels into $1 as text, one "x,y: (r,g,b)" line per pixel.
capture_window() {
    import -window "$(game_window)" "$work/capture.png"
    convert "$work/capture.png" -depth 8 -alpha off txt:- >"$1"
}

# The colour of pixel ($2, $3) in capture $1, as r,g,b.
pixel() {
    awk -v at="$2,$3:" '$1 == at { print $2; exit }' "$1" | tr -d '()'
}

# Reads "x y r,g,b what" lines from standard input and checks each against capture $1.
expect_pixels() {
    local capture=$1 x y colour what actual
    while read -r x y colour what; do
        case "$x" in '' | '#'*) continue ;; esac
        actual=$(pixel "$capture" "$x" "$y")
        if [ "$actual" != "$colour" ]; then
            fail "pixel ($x, $y) is $actual, expected $colour: $what"
        fi
    done
}

# Prints the box from ($2, $3) to ($4, $5) of capture $1 as rows of "#" where the pixel is
# the colour $6 and "." where it is not.
picture() {
    awk -v x0="$2" -v y0="$3" -v x1="$4" -v y1="$5" -v colour="($6)" '
        NR > 1 { split($1, at, /[,:]/); x = at[1] + 0; y = at[2] + 0 }
        NR > 1 && x >= x0 && x <= x1 && y >= y0 && y <= y1 { cell[x, y] = ($2 == colour) ? "#" : "." }
        END { for (y = y0; y <= y1; y++) { row = ""; for (x = x0; x <= x1; x++) row = row cell[x, y]; print row } }' "$1"
}

# Compares the box of picture's arguments with the rows on standard input.
expect_picture() {
    local expected actual
    expected=$(cat)
    actual=$(picture "$@")
    if [ "$actual" != "$expected" ]; then
        fail "the box ($2, $3)-($4, $5) differs from the picture expected"
        diff <(echo "$expected") <(echo "$actual") >&2 || true
    fi
}

# The number of different colours in the box from ($2, $3) to ($4, $5) of capture $1.
colours_in() {
    awk -v x0="$2" -v y0="$3" -v x1="$4" -v y1="$5" \
        'NR > 1 { split($1, at, /[,:]/); x = at[1] + 0; y = at[2] + 0 }
         NR > 1 && x >= x0 && x <= x1 && y >= y0 && y <= y1 { print $2 }' "$1" | sort -u | wc -l
}

# Sets output_rate to the samples (of both channels) that one second of the game's sound
# becomes in the disk audio driver's output: 44100 for 22050 Hz stereo with the classic
# SDL 1.2; sdl12-compat has SDL 2 resample it to a rate of its own.
measure_output_rate() {
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/rate.raw" "$OUTPUT_RATE" >/dev/null 2>&1
    output_rate=$(od -An -v -td2 -w2 "$work/rate.raw" | awk '$1 >= 980 && $1 <= 1020 { n++ } END { print n + 0 }')
    [ "$output_rate" -gt 0 ] || fail "the disk audio driver wrote no level of output_rate's"
}

# Reads the disk audio driver's output $1 (16-bit samples) as runs of one level each,
# knowing the levels that may play from the list $2: writes them to $work/runs as
# "count level" lines in order of play, and checks the levels in order, the closing
# silence left out, against the list. A sample counts for the level nearest it, if within
# 2% (and 20) of it, as a listener would hear it: a resampler changes a level a little and
# rings for a few samples where it steps, so samples near no level are passed over, and so
# are runs shorter than a millisecond. Levels may lie closer than twice that (8000 and
# 8192): SDL 2's resampler plays 8192 as 8173 to 8183, and so nearest is the one heard.
# Needs measure_output_rate first.
expect_levels() {
    local levels
    od -An -v -td2 -w2 "$1" | awk -v levels="$2" -v shortest="$((output_rate / 1000))" '
        function distance(sample, level) { return sample > level ? sample - level : level - sample }
        function near(sample, level) { return distance(sample, level) <= 20 + level / 50 }
        function close_run() {
            if (count < shortest) return
            if (runs > 0 && run_level[runs] == current) { run_length[runs] += count; return }
            runs++; run_level[runs] = current; run_length[runs] = count
        }
        BEGIN { choices = split(levels, choice, " ") }
        {
            at = ""
            for (i = 1; i <= choices; i++)
                if (near($1, choice[i]) && (at == "" || distance($1, choice[i]) < distance($1, at))) at = choice[i]
            if (at == "") next
            if (count > 0 && at == current) { count++; next }
            close_run(); current = at; count = 1
        }
        END { close_run(); for (i = 1; i <= runs; i++) print run_length[i], run_level[i] }' >"$work/runs"
    levels=$(awk '{ print $2 }' "$work/runs" | tr '\n' ' ' | sed 's/\( 0\)* $//')
    if [ "$levels" != "$2" ]; then
        fail "levels played: '$levels', expected '$2'"
    fi
}

# Checks that the level $1 came out as one run of $2 milliseconds, within 1%, in
# $work/runs; $3 says why.
expect_run() {
    local samples expected
    samples=$(awk -v level="$1" '$2 == level { print $1 }' "$work/runs")
    expected=$(($2 * output_rate / 1000))
    if [ "$(echo "$samples" | wc -w)" -ne 1 ] ||
        [ $((samples - expected)) -gt $((expected / 100)) ] || [ $((expected - samples)) -gt $((expected / 100)) ]; then
        fail "level $1 came out as $(echo $samples) samples, expected $expected, $2 ms ($3)"
    fi
}

#!/usr/bin/env python3
"""Runs the real game and server programs on small scripts and compares what they print.

Usage: hosts_test.py GROUP GAME SERVER
GROUP is "programs" (start-up, arguments, audio, error reports, exit status), "command_line"
(a game folder, --help, --version and what the script gets in argv), "modules"
(the Array, String and Number namespaces as a script meets them), "headless" (the video
driver without a display, with a display that cannot be opened and with one the user
chose), "lines" (each line reaches a pipe or a file when it is printed) or "memory"
(memory that runs out, and FERITE_MEMORY_LIMIT).
Each run happens in a fresh temporary folder holding only finalgame.fe or finalserver.fe.
"""
import difflib
import os
import resource
import select
import socket
import subprocess
import sys
import tempfile
import time

SCRIPT_NAMES = {"game": "finalgame.fe", "server": "finalserver.fe"}
QUIET_SDL = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy"}
# An audio driver SDL does not know, so that opening the audio device fails.
NO_AUDIO = {"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "no-such-driver"}


def environment(env, unset=()):
    """This process's environment with env added and the names in unset taken out."""
    full_env = {k: v for k, v in os.environ.items() if k not in unset}
    full_env.update(env)
    return full_env


def run(program, path, script, args=(), env=QUIET_SDL, unset=(), address_space=None):
    """Runs one host on `script` in a fresh folder, in at most address_space bytes if given;
    returns (stdout, stderr, exit status)."""
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
    with tempfile.TemporaryDirectory() as folder:
        if script is not None:
            with open(os.path.join(folder, SCRIPT_NAMES[program]), "w") as f:
                f.write(script)
        done = subprocess.run([path, *args], cwd=folder, env=environment(env, unset),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                              preexec_fn=limit if address_space else None)
        return (done.stdout.decode("latin-1"), done.stderr.decode("latin-1"), done.returncode)


PRINTS_RAN = 'uses "console";\nConsole.println("script ran");\n'

COMPILE_ERROR = '''uses "console";
Console.println("the body ran");
this is not ferite;
'''

RUNTIME_ERROR = '''uses "console";
number zero = 0;
Console.println("before");
Console.println(1 / zero);
Console.println("after");
'''

PRINTS_AUDIO = 'Engine.printLine("audio: " + Engine.hasAudio());\n'

# Two servers on one port: the second cannot take it, and err says why.
TAKEN_PORT = '''object first = Network.Server.start(PORT);
object second = Network.Server.start(PORT);
Engine.printLine("first " + (first != null) + ", second " + (second != null) + ": " + err.str + " (" + err.num + ")");
'''

PRINTS_ARGUMENTS = '''uses "console";
number i;
Console.println(Array.size(argv));
for (i = 0; i < Array.size(argv); i++)
    Console.println("<" + argv[i] + ">");
'''

PRINTS_RANDOM = '''uses "console";
number i;
for (i = 0; i < 8; i++)
    Console.println(Number.random(1, 1000000));
'''

GAME_ARGUMENTS = ["first", "two words", "", "--flag=x", "$HOME", 'quote"d']


def expect_report(header, stderr, failures, label):
    if not stderr.startswith(header + "\n") or len(stderr) == len(header) + 1:
        failures.append(f"{label}: stderr should be {header!r}, a newline and the log, got {stderr!r}")
    other = "[ferite: execution]" if header == "[ferite: compile]" else "[ferite: compile]"
    if other in stderr or stderr.count(header) != 1:
        failures.append(f"{label}: stderr should hold one {header} report only, got {stderr!r}")


def programs(game, server):
    failures = []
    paths = {"game": game, "server": server}

    def check(label, got, expected):
        if got != expected:
            failures.append(f"{label}: got {got!r}, expected {expected!r}")

    for program in ("game", "server"):
        out, err, rc = run(program, paths[program], COMPILE_ERROR)
        check(f"{program} compile error: stdout", out, "")
        check(f"{program} compile error: exit status", rc, 1)
        expect_report("[ferite: compile]", err, failures, f"{program} compile error")

        out, err, rc = run(program, paths[program], RUNTIME_ERROR)
        check(f"{program} run-time error: stdout", out, "before\n")
        check(f"{program} run-time error: exit status", rc, 2)
        expect_report("[ferite: execution]", err, failures, f"{program} run-time error")
        if "Divide By Zero" not in err:
            failures.append(f"{program} run-time error: the log should name the error, got {err!r}")

        out, err, rc = run(program, paths[program], None)
        check(f"{program} without a script: exit status", rc, 1)
        check(f"{program} without a script: stdout", out, "")
        expect_report("[ferite: compile]", err, failures, f"{program} without a script")

        # The main body's integer is the program's status, as the ferite runner makes it.
        for ending, status in (("return 5;", 5), ("return -1;", 255), ("return 259;", 3), ("return 0;", 0),
                               ('return "7";', 0), ("return 2.5;", 0), ("return true;", 0), ("return;", 0)):
            check(f"{program} script ending with {ending}", run(program, paths[program], ending), ("", "", status))

    expected = f"{len(GAME_ARGUMENTS) + 1}\n<{game}>\n" + "".join(f"<{a}>\n" for a in GAME_ARGUMENTS)
    out, err, rc = run("game", game, PRINTS_ARGUMENTS, GAME_ARGUMENTS)
    check("game arguments: stdout", out, expected)
    check("game arguments: stderr", err, "")
    check("game arguments: exit status", rc, 0)

    out, err, rc = run("server", server, PRINTS_ARGUMENTS, GAME_ARGUMENTS)
    check("server arguments: stdout", out, "0\n")
    check("server arguments: stderr", err, "")
    check("server arguments: exit status", rc, 0)

    audio_cases = [
        ("game", QUIET_SDL, "script ran\naudio: true\n"),
        ("game", NO_AUDIO, "Unable to open audio!\nscript ran\naudio: false\n"),
        ("server", QUIET_SDL, "script ran\naudio: false\n"),
        ("server", NO_AUDIO, "script ran\naudio: false\n"),
    ]
    for program, env, expected in audio_cases:
        out, err, rc = run(program, paths[program], PRINTS_RAN + PRINTS_AUDIO, env=env)
        label = f"{program} with SDL_AUDIODRIVER={env['SDL_AUDIODRIVER']}"
        check(f"{label}: stdout", out, expected)
        check(f"{label}: stderr", err, "")
        check(f"{label}: exit status", rc, 0)

    # Left to choose, SDL tries every audio driver it has; whatever the drivers' libraries
    # say meanwhile (ALSA's lines about each card it cannot find) stays off the terminal.
    out, err, rc = run("game", game, PRINTS_RAN, env={"SDL_VIDEODRIVER": "dummy"}, unset=("SDL_AUDIODRIVER",))
    check("game choosing its audio driver: stderr and status", (err, rc), ("", 0))
    if not out.endswith("script ran\n"):
        failures.append(f"game choosing its audio driver: stdout {out!r}")

    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    check("a port taken twice", run("server", server, TAKEN_PORT.replace("PORT", str(port))),
          ("first true, second false: Address already in use (98)\n", "", 0))

    # A script may take a module's name for something else; registration must leave it be.
    for declaration in ("class Array { }", "global { number String; }", "function Number() return 1;"):
        script = f'uses "console";\n{declaration}\nConsole.println("script ran");\n'
        check(f"game with {declaration!r}", run("game", game, script), ("script ran\n", "", 0))

    # A script's own functions under the names of natives stay the ones it calls.
    own = ('uses "console";\n'
           'namespace Array { function push(array a, void v) return "own push"; }\n'
           'namespace String { function trim(string s) return "own trim"; }\n'
           'namespace Number { function pi() return 3; }\n'
           'namespace Engine { function lastLoadError() return "own error"; function delay(number ms) return ms; }\n'
           'Console.println(Array.push([], 1) + " " + String.trim(" x ") + " " + Number.pi() + " " +\n'
           '                Engine.lastLoadError() + " " + Engine.delay(5));\n')
    for program in ("game", "server"):
        check(f"{program} with its own push, trim, pi, lastLoadError and delay", run(program, paths[program], own),
              ("own push own trim 3 own error 5\n", "", 0))

    unseeded = unseeded_draws()
    first = run("server", server, PRINTS_RANDOM)
    second = run("server", server, PRINTS_RANDOM)
    check("server random sequence", first, (unseeded, "", 0))
    check("server random sequence, second run", second, first)
    seeded = run("game", game, PRINTS_RANDOM)
    if seeded[0] == unseeded or seeded[1:] != ("", 0):
        failures.append(f"game random sequence: expected a seeded sequence, got {seeded!r}")
    return failures


PRINTS_WHERE = PRINTS_ARGUMENTS + 'Console.println(Engine.currentWorkingDirectory());\n'


def run_in(program, path, cwd, args, env=QUIET_SDL):
    done = subprocess.run([path, *args], cwd=cwd, env=environment(env), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    return (done.stdout.decode("latin-1"), done.stderr.decode("latin-1"), done.returncode)


def command_line(game, server):
    """Each program runs the game of a folder named first, from that folder, and hands its
    script what follows; a first argument that is no such folder is the script's, as every
    argument is when no folder is named. --help with no script to run, and --version, are
    the program's own."""
    failures = []
    paths = {"game": game, "server": server}
    version = os.environ["RUNTIME_VERSION"]

    def check(label, got, expected):
        if got != expected:
            failures.append(f"{label}: got {got!r}, expected {expected!r}")

    def printed(program, args, folder):
        return f"{len(args) + 1}\n<{paths[program]}>\n" + "".join(f"<{a}>\n" for a in args) + folder + "\n"

    with tempfile.TemporaryDirectory() as top:
        top = os.path.realpath(top)
        elsewhere = os.path.join(top, "elsewhere")
        empty = os.path.join(top, "empty")
        for folder in (elsewhere, empty):
            os.mkdir(folder)
        for program, name in SCRIPT_NAMES.items():
            game_folder = os.path.join(top, program)
            os.mkdir(game_folder)
            with open(os.path.join(game_folder, name), "w") as f:
                f.write(PRINTS_WHERE)
            with open(os.path.join(elsewhere, name), "w") as f:
                f.write(PRINTS_WHERE)
            # (label, arguments, folder run from, what the script prints)
            cases = [
                ("a folder by its path", [game_folder, "a", "--help", ""], elsewhere,
                 printed(program, ["a", "--help", ""], game_folder)),
                ("a folder named relative to the working folder", [program, "b"], top,
                 printed(program, ["b"], game_folder)),
                # A script that ends by itself ends the program, watched or not.
                ("--watch before the folder", ["--watch", game_folder, "e"], elsewhere,
                 printed(program, ["e"], game_folder)),
                ("a folder without the script", [empty, "c"], elsewhere,
                 printed(program, [empty, "c"], elsewhere) if program == "game" else "0\n" + elsewhere + "\n"),
                ("a file as the first argument", [os.path.join(game_folder, name)], elsewhere,
                 printed(program, [os.path.join(game_folder, name)], elsewhere) if program == "game"
                 else "0\n" + elsewhere + "\n"),
                ("--help with a script to run", ["--help"], elsewhere,
                 printed(program, ["--help"], elsewhere) if program == "game" else "0\n" + elsewhere + "\n"),
            ]
            for label, args, cwd, expected in cases:
                check(f"{program} with {label}", run_in(program, paths[program], cwd, args), (expected, "", 0))
            if program == "game":
                check("game --no-error-screen before the folder",
                      run_in(program, game, elsewhere, ["--no-error-screen", game_folder, "d"]),
                      (printed(program, ["d"], game_folder), "", 0))

            usage = run_in(program, paths[program], empty, ["--help"])
            check(f"{program} --help without a script: status and stderr", usage[1:], ("", 0))
            if not usage[0].startswith(f"usage: {program} [--watch]") or "Exit status:" not in usage[0]:
                failures.append(f"{program} --help without a script: got {usage[0]!r}")
            check(f"{program} -h without a script", run_in(program, paths[program], empty, ["-h"]), usage)
            for cwd in (empty, elsewhere):
                check(f"{program} --version", run_in(program, paths[program], cwd, ["--version"]),
                      (f"{program} {version}\n", "", 0))

            out, err, rc = run_in(program, paths[program], empty, ["x"])
            check(f"{program} without a script: stdout and status", (out, rc), ("", 1))
            expect_report("[ferite: compile]", err, failures, f"{program} without a script")
            hint = f"{program}: there is no {name} in {empty} ({program} --help tells how to choose the game's folder)\n"
            if not err.endswith(hint):
                failures.append(f"{program} without a script: expected stderr to end with {hint!r}, got {err!r}")
    return failures


def unseeded_draws():
    """What PRINTS_RANDOM prints from the C library's generator left at its initial seed."""
    draw = ("import ctypes; rand = ctypes.CDLL(None).rand; "
            "print(''.join(f'{rand() % 1000000 + 1}\\n' for _ in range(8)), end='')")
    return subprocess.run([sys.executable, "-c", draw], stdout=subprocess.PIPE, check=True).stdout.decode()


# Helpers the module cases call; the script declares its own Array and Number namespaces so
# that the natives have to join them.
MODULES_PREAMBLE = r'''uses "console";

namespace Array { number marker = 7; }
namespace Number { function twice(number x) return x * 2; }

function show(string label, void value) {
    Console.println(label + " = " + value);
}

function afterDeleteAt(number index) {
    array a = [10, 20, 30];
    Array.deleteAt(a, index);
    return a;
}

function deleteOutOfRange() {
    array a = [10];
    monitor {
        Array.deleteAt(a, 5);
    } handle {
        return "caught " + Array.size(a) + " " + err.str;
    }
    return "no error";
}

function keyedArray() {
    array a;
    a["x"] = 1;
    return a;
}

function nul() return String.numberToByte(0);

function toNumberAfterOverflow(string text) {
    String.toNumber("1e999");
    return String.toNumber(text);
}

function lowerAcrossNul() {
    string lowered = String.toLower("A" + nul() + "B");
    return lowered[2];
}

function upperLatinUnchanged() {
    number b;
    for (b = 192; b <= 222; b++)
        if (String.byteToNumber(String.toLower(String.numberToByte(b))) != b)
            return false;
    return true;
}

function afterPush(array a, void value) {
    Array.push(a, value);
    return a;
}

function pushedIntoItself() {
    array a = [1];
    a.push(a);
    return a;
}

function afterPop(array a) {
    string took = "" + Array.pop(a);
    return took + " left " + a;
}

function afterShift(array a) {
    string took = "" + Array.shift(a);
    return took + " left " + a;
}

function afterUnshift(array a, void value) {
    Array.unshift(a, value);
    return a;
}

function afterInsert(array a, number index, void value) {
    Array.insert(a, index, value);
    return a;
}

function insertOutOfRange(number index) {
    array a = [10];
    monitor {
        Array.insert(a, index, 20);
    } handle {
        return "caught " + Array.size(a) + " " + err.str;
    }
    return "no error";
}

class Unprintable {
    function toString() {
        raise new Error("no text");
    }
}

function joinRaising() {
    monitor {
        Array.join(["held while joining", new Unprintable()], ",");
    } handle {
        return "caught " + err.str;
    }
    return "no error";
}

function sortLeavesItsArgument() {
    array a = [2, 1];
    Array.sort(a);
    return a;
}

function sortedWithNaN() {
    array sorted = Array.sort([2, Number.sqrt(-1), 1]);
    return "" + sorted[0] + " " + sorted[1] + " " + (sorted[2] == sorted[2]);
}

function repeatTooLong() {
    monitor {
        String.repeat("abcd", 2000000000);
    } handle {
        return "caught " + err.str;
    }
    return "no error";
}

function randomCovers(number min, number max, number low, number high) {
    number i, r;
    boolean sawLow = false, sawHigh = false;
    for (i = 0; i < 400; i++) {
        r = Number.random(min, max);
        if (r < low || r > high)
            return "out of range: " + r;
        if (r == low) sawLow = true;
        if (r == high) sawHigh = true;
    }
    return sawLow && sawHigh;
}

'''

# (expression, what `"" + expression` prints). Integers print plainly, floats with six decimals.
MODULE_CASES = [
    ("Array.marker", "7"),
    ("Array.size([])", "0"),
    ("Array.size([1, 2, 3])", "3"),
    ('Array.keyExists([1, 2, 3], "0")', "false"),
    ('Array.keyExists(keyedArray(), "x")', "true"),
    ('Array.keyExists(keyedArray(), "y")', "false"),
    ('Array.keyExists(keyedArray(), "x" + nul() + "tail")', "true"),
    ("afterDeleteAt(1.9)", "[ 10, 30 ]"),
    ("afterDeleteAt(-0.5)", "[ 20, 30 ]"),
    ("deleteOutOfRange()", "caught 1 Error: Index out of bounds 5, can't delete item\n"),

    ('String.length("")', "0"),
    ('String.length("a" + nul() + "b")', "3"),
    ('String.byteToNumber("")', "-1"),
    ('String.byteToNumber("A")', "65"),
    ("String.byteToNumber(String.numberToByte(255))", "255"),
    ("String.numberToByte(65)", "A"),
    ("String.numberToByte(65.9)", "A"),
    ("String.length(String.numberToByte(-0.5))", "1"),
    ("String.byteToNumber(String.numberToByte(-0.5))", "0"),
    ('"<" + String.numberToByte(256) + ">"', "<>"),
    ('"<" + String.numberToByte(-1) + ">"', "<>"),
    ('String.toNumber("42")', "42"),
    ('String.toNumber(" 42")', "42"),
    ('String.toNumber("42 ")', "42.000000"),
    ('String.toNumber("-17")', "-17"),
    ('String.toNumber("0x1F")', "31"),
    ('String.toNumber("010")', "8"),
    ('String.toNumber("1.5")', "1.500000"),
    ('String.toNumber("12abc")', "12.000000"),
    ('String.toNumber("abc")', "0.000000"),
    ('String.toNumber("")', "0"),
    ('String.toNumber("2147483647")', "2147483647"),
    ('String.toNumber("2147483648")', "2147483648.000000"),
    ('String.toNumber("99999999999")', "99999999999.000000"),
    ('String.toNumber("1e999")', "0"),
    ('toNumberAfterOverflow("42")', "42"),
    ('toNumberAfterOverflow("42 ")', "42.000000"),
    ('String.toLower("ABC-xyz")', "abc-xyz"),
    ("lowerAcrossNul()", "b"),
    ("upperLatinUnchanged()", "true"),

    ("afterPush([], 1)", "[ 1 ]"),
    ('afterPush([1], "x")', '[ 1, "x" ]'),
    ("afterPush(keyedArray(), [2])", "[ 'x' => 1, [ 2 ] ]"),
    ("pushedIntoItself()", "[ 1, [ 1 ] ]"),
    ("afterPop([1, 2])", "2 left [ 1 ]"),
    ("afterPop([])", " left [ ]"),
    ("afterShift([1, 2])", "1 left [ 2 ]"),
    ("afterShift([])", " left [ ]"),
    ("afterUnshift([1], 0)", "[ 0, 1 ]"),
    ("afterUnshift(keyedArray(), 0)", "[ 0, 'x' => 1 ]"),
    ("afterInsert([1, 3], 1, 2)", "[ 1, 2, 3 ]"),
    ("afterInsert([1, 3], 1.9, 2)", "[ 1, 2, 3 ]"),
    ("afterInsert([1], 1, 2)", "[ 1, 2 ]"),
    ('afterInsert([], 0, "a")', '[ "a" ]'),
    ("insertOutOfRange(2)", "caught 1 Error: Index out of bounds 2, can't insert item\n"),
    ("insertOutOfRange(-1)", "caught 1 Error: Index out of bounds -1, can't insert item\n"),
    ("Array.find([1, 2.0, 2], 2)", "1"),
    ('Array.find([1, 2], "2")', "-1"),
    ("Array.find([true, 1], 1)", "1"),
    ("Array.find([[1], [2]], [2])", "1"),
    ("Array.find([], 1)", "-1"),
    ('Array.join([1, 2.5, "x", true, [3]], "-")', "1-2.500000-x-true-[ 3 ]"),
    ('Array.join(keyedArray(), ",")', "1"),
    ('Array.join(["a"], ", ")', "a"),
    ('"<" + Array.join([], ",") + ">"', "<>"),
    ("joinRaising()", "caught no text"),
    ('Array.keys(["b" => 1, "a" => 2, "c" => 3])', '[ "b", "a", "c" ]'),
    ("Array.keys(afterPush(keyedArray(), 2))", '[ "x" ]'),
    ("Array.keys([1, 2])", "[ ]"),
    ("Array.keys([])", "[ ]"),
    ("Array.SORT_ASCENDING", "0"),
    ("Array.SORT_DESCENDING", "1"),
    ("Array.sort([3, 1, 2])", "[ 1, 2, 3 ]"),
    ("Array.sort([3, 1, 2], Array.SORT_DESCENDING)", "[ 3, 2, 1 ]"),
    ("Array.sort([2, 1.5, 1, 2.0])", "[ 1, 1.500000, 2, 2.000000 ]"),
    ('Array.sort(["b", "a", "ab", "B"])', '[ "B", "a", "ab", "b" ]'),
    ('Array.sort(["b", "a", "ab", "B"], Array.SORT_DESCENDING)', '[ "b", "ab", "a", "B" ]'),
    ('Array.sort([3, "a", 1.5, true, "B", 2, [0]])', '[ 1.500000, 2, 3, "B", "a", true, [ 0 ] ]'),
    ('Array.sort([3, "a", 1.5, true, "B", 2, [0]], Array.SORT_DESCENDING)',
     '[ true, [ 0 ], "a", "B", 3, 2, 1.500000 ]'),
    ('Array.sort(["x" => 2, "y" => 1])', "[ 'y' => 1, 'x' => 2 ]"),
    ("Array.sort([])", "[ ]"),
    ("sortLeavesItsArgument()", "[ 2, 1 ]"),
    ("sortedWithNaN()", "1 2 false"),
    ("[3, 1].sort()", "[ 1, 3 ]"),

    ('String.index("hello", "ll")', "2"),
    ('String.index("hello", "z")', "-1"),
    ('String.index("abc", "abcd")', "-1"),
    ('String.index("abc", "")', "0"),
    ('String.index("", "a")', "-1"),
    ('String.index("a" + nul() + "b", "b")', "2"),
    ('"hello".index("l")', "2"),
    ('String.toArray("a,b,,c", ",")', '[ "a", "b", "", "c" ]'),
    ('String.toArray("a--b--", "--")', '[ "a", "b", "" ]'),
    ('String.toArray("abc", "x")', '[ "abc" ]'),
    ('String.toArray("", ",")', '[ "" ]'),
    ('String.toArray("abc", "")', '[ "a", "b", "c" ]'),
    ('String.toArray("", "")', "[ ]"),
    ('"<" + String.trim("  hi there  ") + ">"', "<hi there>"),
    ('"<" + String.trim("   ") + ">"', "<>"),
    ('"<" + String.trim("") + ">"', "<>"),
    ('String.toUpper("abc-XYZ")', "ABC-XYZ"),
    ('String.replace("a.b.c", ".", "::")', "a::b::c"),
    ('String.replace("aaa", "aa", "b")', "ba"),
    ('String.replace("abc", "b", "")', "ac"),
    ('String.replace("abc", "x", "y")', "abc"),
    ('String.replace("abc", "", "y")', "abc"),
    ('String.repeat("ab", 3)', "ababab"),
    ('String.repeat("ab", 2.9)', "abab"),
    ('"<" + String.repeat("ab", 0) + String.repeat("ab", -2) + String.repeat("", 5) + ">"', "<>"),
    ("repeatTooLong()", "caught Error: String too long\n"),

    ("Number.twice(21)", "42"),
    ("Number.round(2.5)", "3"),
    ("Number.round(-2.5)", "-3"),
    ("Number.round(-0.4)", "0"),
    ("Number.round(0.49)", "0"),
    ("Number.round(-1.5)", "-2"),
    ("Number.round(7)", "7"),
    ("Number.round(10000000000.0)", "2147483647"),
    ("Number.round(0 - 10000000000.0)", "-2147483648"),
    ("Number.floor(-2.5)", "-3.000000"),
    ("Number.floor(7)", "7.000000"),
    ("Number.floor(10000000000.5)", "10000000000.000000"),
    ("Number.random(3, 3)", "3"),
    ("Number.random(5, 3)", "5"),
    ("Number.random(4, 3)", "4"),
    ("Number.random(0 - 2000000000, 2000000000)", "-2000000000"),
    ("Number.ceil(1.2)", "2.000000"),
    ("Number.ceil(-1.5)", "-1.000000"),
    ("Number.ceil(7)", "7.000000"),
    ("Number.abs(-3)", "3"),
    ("Number.abs(-3.5)", "3.500000"),
    ("Number.abs(0)", "0"),
    ("Number.sqrt(16)", "4.000000"),
    ("Number.sqrt(2)", "1.414214"),
    ("Number.pow(2, 10)", "1024.000000"),
    ("Number.pow(2, -1)", "0.500000"),
    ("Number.atan2(1, 1)", "0.785398"),
    ("Number.atan2(0, -1)", "3.141593"),
    ("Number.min(3, 2.5)", "2.500000"),
    ("Number.min(2, 3)", "2"),
    ("Number.max(3, 2.5)", "3"),
    ("Number.max(-1, -2)", "-1"),
    ("Number.max(Number.sqrt(-1), 1) == 1", "false"),
    ("Number.pi()", "3.141593"),
    ("randomCovers(1, 6, 1, 6)", "true"),
    ("randomCovers(2.9, 5.9, 2, 5)", "true"),
]


def modules(game, server):
    body = "".join(f"show('{expr}', {expr});\n" for expr, _ in MODULE_CASES)
    expected = "".join(f"{expr} = {value}\n" for expr, value in MODULE_CASES)
    failures = []
    for program, path in (("game", game), ("server", server)):
        out, err, rc = run(program, path, MODULES_PREAMBLE + body)
        if (out, err, rc) != (expected, "", 0):
            diff = "".join(difflib.unified_diff(expected.splitlines(True), out.splitlines(True),
                                                "expected", program))
            failures.append(f"{program}: exit status {rc}\nstderr:\n{err}\nstdout differs:\n{diff}")
    return failures


OPENS_SCREEN = 'Engine.printLine("screen: " + Engine.setScreen(64, 48, 0));\n'


def headless(game, server):
    """Without DISPLAY and SDL_VIDEODRIVER the server draws with the dummy driver and the
    game opens no window and says so; with a DISPLAY that cannot be opened, the same; a
    driver named in SDL_VIDEODRIVER is taken as it is. SDL's text-mode drivers never write
    their escape codes into the output."""
    failures = []
    no_display = ("found", "no display found (DISPLAY is not set)")
    cases = [
        # program, environment, names taken out of it, stdout, what the program says on stderr
        ("server", {"SDL_AUDIODRIVER": "dummy"}, ("DISPLAY", "SDL_VIDEODRIVER"), "screen: true\n", None),
        ("game", {"SDL_AUDIODRIVER": "dummy"}, ("DISPLAY", "SDL_VIDEODRIVER"), "screen: false\n", no_display),
        ("server", {"SDL_AUDIODRIVER": "dummy", "DISPLAY": ":65000"}, ("SDL_VIDEODRIVER",), "screen: true\n", None),
        ("game", {"SDL_AUDIODRIVER": "dummy", "DISPLAY": ":65000"}, ("SDL_VIDEODRIVER",), "screen: false\n",
         ("cannot open", "cannot open the display :65000")),
        ("game", QUIET_SDL, ("DISPLAY",), "screen: true\n", None),
        ("server", {"SDL_AUDIODRIVER": "dummy", "SDL_VIDEODRIVER": "no-such-driver"}, ("DISPLAY",),
         "screen: false\n", None),
    ]
    for program, env, unset, expected, said in cases:
        path = game if program == "game" else server
        label = f"{program} with {env} and without {unset}"
        out, err, rc = run(program, path, OPENS_SCREEN, env=env, unset=unset)
        if (out, rc) != (expected, 0) or "\x1b" in out + err:
            failures.append(f"{label}: got stdout {out!r}, stderr {err!r}, status {rc}")
        if said is None and err != "":
            failures.append(f"{label}: expected nothing on stderr, got {err!r}")
        if said is not None and said[1] not in err:
            failures.append(f"{label}: expected stderr to say {said[1]!r}, got {err!r}")
    return failures


# Prints, then waits two seconds before it ends: a line printed must arrive before the end.
PRINTS_THEN_WAITS = '''uses "console";
number start = Engine.currentTime();
Engine.printLine("printed by Engine.printLine");
Console.println("printed by Console.println");
while (Engine.currentTime() < start + 2000)
    ;
'''


def lines(game, server):
    """Each line the script prints, and the game's own line, reaches standard output at once
    when it is a pipe or a file."""
    failures = []
    expected = {"game": ["Unable to open audio!", "printed by Engine.printLine", "printed by Console.println"],
                "server": ["printed by Engine.printLine", "printed by Console.println"]}
    for program, path in (("game", game), ("server", server)):
        for into in ("pipe", "file"):
            with tempfile.TemporaryDirectory() as folder:
                with open(os.path.join(folder, SCRIPT_NAMES[program]), "w") as f:
                    f.write(PRINTS_THEN_WAITS)
                out_path = os.path.join(folder, "out")
                with open(out_path, "w") as out_file:
                    process = subprocess.Popen([path], cwd=folder, env=environment(NO_AUDIO),
                                               stdout=subprocess.PIPE if into == "pipe" else out_file,
                                               stderr=subprocess.DEVNULL)
                    seen = read_lines_while_running(process, out_path if into == "file" else None,
                                                    len(expected[program]))
                    process.wait()
                if seen != expected[program]:
                    failures.append(f"{program} into a {into}: while it ran, it had written {seen!r}")
    return failures


def read_lines_while_running(process, path, count):
    """The lines of the process's output (its pipe, or the file at path) that arrived in
    its first second and a half, while it waits two seconds before it ends."""
    end = time.monotonic() + 1.5
    got = b""
    while time.monotonic() < end:
        if path is None:
            ready, _, _ = select.select([process.stdout], [], [], max(0.0, end - time.monotonic()))
            if ready:
                got += os.read(process.stdout.fileno(), 4096)
        else:
            with open(path, "rb") as f:
                got = f.read()
            time.sleep(0.02)
        if got.count(b"\n") >= count:
            break
    return got.decode().splitlines()


# Prints, then asks for two thousand million bytes at once.
HUGE_STRING = '''string s;
Engine.printLine("before");
s = String.repeat("a", 2000000000);
Engine.printLine("made " + String.length(s));
'''
# Keeps every string it makes.
GROWS = '''array kept;
number i;
Engine.printLine("before");
for (i = 0; i < 100000000; i++)
    kept[] = "string number " + i;
'''
# Makes 400 MB of strings and arrays, 4 MB at a time, keeping none for long.
CHURNS = '''array kept;
number i;
for (i = 0; i < 100; i++) {
    kept = [ String.repeat("a", 1000000), String.repeat("b", 1000000), String.repeat("c", 2000000) ];
    kept[] = kept;
}
Engine.printLine("done");
'''
LIMIT = 64 << 20


def memory(game, server):
    """Memory that runs out ends either program with status 3 and one line saying what was
    being made and how large, after what the script printed: memory the system refuses
    (outside the sanitizers, whose own memory needs the whole address space) and memory past
    FERITE_MEMORY_LIMIT. Under the limit, what a script frees is given back. A limit that is
    not a size stops the program before its script runs."""
    failures = []
    paths = {"game": game, "server": server}
    limited = dict(QUIET_SDL, FERITE_MEMORY_LIMIT="64M")
    past_limit = f"out of memory: 2000000033 bytes for a string would pass FERITE_MEMORY_LIMIT of {LIMIT} bytes\n"
    cases = [(program, "one string past the limit", HUGE_STRING, limited, None, ("before\n", past_limit, 3))
             for program in ("game", "server")]
    cases += [
        ("server", "many strings past the limit", GROWS, limited, None, ("before\n", "out of memory: ", 3)),
        ("server", "strings given back", CHURNS, dict(QUIET_SDL, FERITE_MEMORY_LIMIT="16Mi"), None,
         ("done\n", "", 0)),
        ("server", "a limit that is no size", CHURNS, dict(QUIET_SDL, FERITE_MEMORY_LIMIT="lots"), None,
         ("", 'FERITE_MEMORY_LIMIT is "lots", not a size such as 96M\n', 1)),
    ]
    if os.environ.get("HOSTS_TEST_SANITIZED") != "ON":
        cases.append(("server", "1.5 GB of address space", HUGE_STRING, QUIET_SDL, 1500 << 20,
                      ("before\n", "out of memory: 2000000033 bytes for a string\n", 3)))
    for program, label, script, env, address_space, (out, said, status) in cases:
        got_out, got_err, got_status = run(program, paths[program], script, env=env, address_space=address_space)
        # A line that only starts as given, for a size that depends on where the limit falls.
        said_right = got_err == said or (said.endswith(": ") and got_err.startswith(said) and got_err.count("\n") == 1)
        if (got_out, got_status) != (out, status) or not said_right:
            failures.append(f"{program}, {label}: got {(got_out, got_err, got_status)!r}, expected {(out, said, status)!r}")
    return failures


def main():
    group, game, server = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    failures = {"programs": programs, "command_line": command_line, "modules": modules, "headless": headless,
                "lines": lines, "memory": memory}[group](game, server)
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

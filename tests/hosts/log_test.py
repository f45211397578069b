#!/usr/bin/env python3
"""The server's log forms, as a container's log collector reads them.

Usage: log_test.py SERVER

The real server runs a script that prints through Engine.printLine and the console module
(one line holding a byte that is no UTF-8, one left without its end of line) and then fails
with a run-time error, whose report spans several lines, under each SERVER_LOG_FORMAT:
- json: every line of standard output and standard error is one JSON object with the time
  (UTC, to the millisecond), the level (info for the script's lines and the program's own
  news, warning for a setting it cannot use, error for the report and anything else on
  standard error), the game server's name (the host name) and the message; the report is
  one object, the byte that is no UTF-8 is replaced, the unended line still comes out;
- text: the same as lines beginning with the time, the level and the name, a line for each
  line of a message;
- anything else: a warning, and the lines as they are.
Last, the message of a server stopped by TERM, at level info.
"""
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from checks import check, run_cases  # noqa: E402

SCRIPT = b'''uses "console";
number zero = 0;
Engine.printLine("first line");
Engine.printLine("a byte \xff that is no UTF-8");
Console.println("through the console");
Console.print("no end of line");
zero = 1 / zero;
'''
STOPPED = b'''Engine.printLine("serving");
while (true)
    Network.Client.start("127.0.0.1", 9).service(100);
'''
TIME = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"


def run(server, script, settings, stop=False):
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "finalserver.fe"), "wb") as f:
            f.write(script)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SERVER_GRACE_SECONDS="soon", **settings)
        process = subprocess.Popen([server], cwd=folder, env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        if stop:
            time.sleep(1)
            process.send_signal(signal.SIGTERM)
        out, err = process.communicate(timeout=60)
        return out.decode("utf-8", "replace"), err.decode("utf-8", "replace"), process.returncode


def records(text):
    found = []
    for line in text.splitlines():
        try:
            found.append(json.loads(line))
        except ValueError:
            found.append({"not json": line})
    return found


def json_form(server):
    out, err, status = run(server, SCRIPT, {"SERVER_LOG_FORMAT": "json"})
    name = socket.gethostname()
    printed, reported = records(out), records(err)
    print(f"  standard output: {out!r}\n  standard error: {err!r}")
    check(all(set(r) == {"time", "level", "server", "message"} and re.fullmatch(TIME, r["time"])
              and r["server"] == name for r in printed + reported),
          "every line is an object with the time, level, game server's name and message")
    check([(r.get("level"), r.get("message")) for r in printed] ==
          [("info", "first line"), ("info", "a byte \ufffd that is no UTF-8"), ("info", "through the console"),
           ("info", "no end of line")],
          "the script's lines, at level info, the byte that is no UTF-8 replaced, the unended line too")
    check(len(reported) == 2 and reported[0].get("level") == "warning"
          and reported[0].get("message", "").startswith("server: SERVER_GRACE_SECONDS is not a number")
          and reported[1].get("level") == "error"
          and reported[1].get("message", "").startswith("[ferite: execution]\nError: Divide By Zero")
          and "\n" in reported[1].get("message", "")[20:],
          "a setting the program cannot use is a warning, the error report one record at level error")
    check(status == 2, f"the exit status is the run-time error's ({status})")
    out, err, status = run(server, STOPPED, {"SERVER_LOG_FORMAT": "json"}, stop=True)
    last = records(err)[-1]
    check(last.get("level") == "info" and last.get("message") == "server: stopped on SIGTERM, 0 peers disconnected",
          f"the program's news is at level info ({last})")


def text_form(server):
    out, err, status = run(server, SCRIPT, {"SERVER_LOG_FORMAT": "text"})
    start = rf"^{TIME} (info|warning|error) {re.escape(socket.gethostname())} "
    lines = out.splitlines() + err.splitlines()
    check(all(re.match(start, line) for line in lines), "every line begins with the time, level and name")
    messages = [re.sub(start, "", line) for line in out.splitlines()]
    check(messages == ["first line", "a byte \ufffd that is no UTF-8", "through the console", "no end of line"],
          f"then the script's line ({messages})")
    report = [line for line in err.splitlines() if " error " in line[:40]]
    check(len(report) >= 3 and re.sub(start, "", report[0]) == "[ferite: execution]",
          "each line of the error report is a line of its own, at level error")


def other_form(server):
    out, err, status = run(server, SCRIPT, {"SERVER_LOG_FORMAT": "yaml"})
    check(out == "first line\na byte \ufffd that is no UTF-8\nthrough the console\nno end of line"
          and err.startswith("server: SERVER_LOG_FORMAT is text or json, not 'yaml'; writing lines as they are\n"),
          f"another form is reported and the lines go out as they are ({out!r}, {err[:80]!r})")


def main():
    server = os.path.abspath(sys.argv[1])
    return run_cases((json_form, text_form, other_form), server)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Clients and servers that vanish without a word, killed with SIGKILL.

Usage: faults_test.py CASE GAME SERVER

killed:  a game process holds all 32 slots of a server (scripts/slots_server.fe) and is
         killed; the server must report 32 disconnects, each naming one of its live
         connections, after which 32 new clients get in, and a 33rd does not.
restart: a client talks to a server (scripts/restart_server.fe), which is killed and
         started again on the same port; the client must learn of the loss as a
         DisconnectMessage and get through to the new server, and so must a new client.
Every surviving process must print exactly the lines given here and nothing on standard
error. The waits for ENet's time-outs have generous deadlines, only to catch a hang.
"""
import os

import harness

HUNG_AFTER = 140


def killed(game, server, folder, port, hung_at):
    harness.prepare(folder, "slots_server.fe", "slots_game.fe", {"PORT": port})
    host = harness.Program(server, folder, [], "server")
    if not harness.wait_listening(host, port, hung_at):
        host.kill()
        return ["the server never listened on port %d" % port]
    problems = []
    holder = harness.Program(game, folder, [str(port), "hold"], "game hold")
    if holder.wait_for(r"^hold: ", hung_at) != "hold: connected 32, answered 32":
        problems.append("the first 32 clients did not all get through: %s" % holder.transcript())
    holder.kill()
    if host.wait_for(r"^all 32 gone", hung_at) is None:
        problems.append("the server did not report the 32 killed clients gone")
    again = harness.Program(game, folder, [str(port), "again"], "game again")
    for program in (again, host):
        if not program.finish(hung_at):
            problems.append("%s hung" % program.name)
    problems += harness.compare(again, [
        "again: connected 32, answered 32",
        "again: a 33rd client connected: false",
        "again: DataMessage type 3 data <echo done>",
    ])
    problems += harness.compare(host, [
        "32 connected",
        "all 32 gone, each disconnect named a live connection: true",
        "connects 64, disconnects 32, finished: true",
    ])
    return problems


def restart(game, server, folder, port, hung_at):
    harness.prepare(folder, "restart_server.fe", "restart_game.fe", {"PORT": port, "DONES": 2})
    first = harness.Program(server, folder, [], "first server")
    if not harness.wait_listening(first, port, hung_at):
        first.kill()
        return ["the first server never listened on port %d" % port]
    problems = []
    survivor = harness.Program(game, folder, [str(port), "survivor"], "game survivor")
    if survivor.wait_for(r"^survivor: echoed by the first", hung_at) is None:
        problems.append("the survivor never talked to the first server: %s" % survivor.transcript())
    first.kill()
    if first.stderr():
        problems.append("the first server wrote on standard error:\n%s" % first.stderr())
    second = harness.Program(server, folder, [], "second server")
    if not harness.wait_listening(second, port, hung_at):
        problems.append("the second server never listened on port %d" % port)
    newcomer = harness.Program(game, folder, [str(port), "newcomer"], "game newcomer")
    for program in (survivor, newcomer, second):
        if not program.finish(hung_at):
            problems.append("%s hung" % program.name)
    problems += harness.compare(survivor, [
        "survivor: echoed by the first server: true",
        "survivor: then DisconnectMessage type 2",
        "survivor: echoed by the restarted server: true, true",
    ])
    problems += harness.compare(newcomer, ["newcomer: echoed by the restarted server: true, true"])
    problems += harness.compare(second, ["clients done: 2"])
    return problems


CASES = {"killed": killed, "restart": restart}


if __name__ == "__main__":
    harness.run_cases(CASES, HUNG_AFTER)

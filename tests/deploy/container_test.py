#!/usr/bin/python3
"""The server's container image, run as Kubernetes would run it, played against from here.

Usage: container_test.py GAME BUILD_FOLDER CHECKOUT

Builds the image with deploy/make-image.sh from the server in BUILD_FOLDER (the base is made
once by mmdebstrap and then taken from its cache), twice, and checks that the two are the same
image, labelled with the project's version and commit, holding no shell. Starts two pods of
deploy/pod.yaml side by side with `podman kube play` (non-root, read-only root, no
capabilities, a seccomp profile, each on its own port with its own scratch volume), plays a
short match of two `game --bot` players under a private Xvfb against the first, and stops
both with the documented commands: `podman stop --time 30` of the server's container (TERM,
and the pod's grace period, which podman 4.3 does not take from the manifest), then `podman
kube down` (which on podman 4.3 kills what still runs, and `podman pod stop` takes the pod's
network down with the server). The first pod holds players when it is stopped, so its server
closes: the players are told, play on, leave, and the server ends once they have gone.
Then the image runs with a game folder mounted over /game, its port chosen by SERVER_PORT.
The server's log lines must carry a timestamp, a level and the pod's name. The figures a
deployment cares about are printed: the image's size, the time to build it and the time each
pod takes to stop.

Podman is configured by this test alone (a containers.conf in its scratch folder: runc with
cgroupfs and no default ulimits, which works as root on a plain machine or a CI runner). The
pods, their ports and volumes and the image's name are the test's own, so runs side by side
do not meet. Skipped (exit status 77) where podman or mmdebstrap is missing, unless CI is set,
and wherever FERITE_CONTAINER_TEST=0.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import yaml

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "game"))
from arena import DEADLINE, Program, free_udp_port, start_display  # noqa: E402

FRAMES = 600
SKIPPED = 77
STOP = ["stop", "--time", "30"]             # the pods' terminationGracePeriodSeconds
CONTAINERS_CONF = """\
[containers]
default_ulimits = []

[engine]
cgroup_manager = "cgroupfs"
runtime = "runc"
"""
# What SERVER_LOG_FORMAT=text, the image's default, makes of every line.
LOG_LINE = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (info|warning|error) (\S+) (.*)$")
failures = []


def known_failing():
    """The checks known_failing.txt beside this file lists, one a line, for a fault not yet
    mended; they are reported but do not fail the test."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "known_failing.txt")) as f:
        return {line.strip() for line in f if line.strip() and not line.startswith("#")}


def check(ok, what):
    if what in known_failing():
        print(("passes now, though listed in known_failing.txt: " if ok else "known failing: ")
              + what)
        return ok
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)
    return ok


def skip_reason():
    if os.environ.get("FERITE_CONTAINER_TEST") == "0":
        return "FERITE_CONTAINER_TEST=0"
    missing = [tool for tool in ("podman", "mmdebstrap", "runc") if shutil.which(tool) is None]
    if missing and not os.environ.get("CI"):
        return "not installed here: " + ", ".join(missing)
    return None


def podman(*arguments, check_status=True):
    done = subprocess.run(["podman", *arguments], capture_output=True, text=True)
    if check_status and done.returncode != 0:
        raise RuntimeError(f"podman {' '.join(arguments)} failed:\n{done.stdout}{done.stderr}")
    return done.stdout


class ContainerLog:
    """The log of a container, as `podman logs` gives it (what it wrote on standard output
    and on standard error), each line's timestamp, level and name checked and taken off."""

    def __init__(self, container, name):
        self.container = container
        self.name = name

    def raw(self):
        return subprocess.run(["podman", "logs", self.container], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True).stdout.splitlines()

    def lines(self):
        """The messages of the lines in the log's form, and any other line whole."""
        kept = []
        for line in self.raw():
            found = LOG_LINE.match(line)
            kept.append(found.group(3) if found and found.group(2) == self.name else line)
        return kept

    def wait_for(self, pattern, count=1, deadline=DEADLINE):
        """The count-th message matching pattern, or None once the deadline passes."""
        end = time.monotonic() + deadline
        while time.monotonic() < end:
            found = [line for line in self.lines() if re.search(pattern, line)]
            if len(found) >= count:
                return found[count - 1]
            time.sleep(0.2)
        print(f"--- {self.container} logged:\n" + "\n".join(self.raw()))
        return None


def project_version(checkout):
    with open(os.path.join(checkout, "CMakeLists.txt")) as f:
        return re.search(r"^project\([^)]*VERSION ([0-9][0-9.]*)", f.read(), re.M).group(1)


def build_image(checkout, build, image):
    ids = []
    for attempt in ("first", "second"):
        started = time.monotonic()
        made = subprocess.run([os.path.join(checkout, "deploy", "make-image.sh"), "--build", build,
                               "--tag", image], capture_output=True, text=True)
        seconds = time.monotonic() - started
        print(made.stdout + made.stderr, end="")
        if not check(made.returncode == 0, f"the image builds ({attempt} time)"):
            return False
        base = "made the base" if "making the" in made.stdout else "took the base from its cache"
        size = int(podman("image", "inspect", "--format", "{{.Size}}", image))
        print(f"figure: image built in {seconds:.1f} s ({base}), {size / 1e6:.1f} MB")
        ids.append(podman("image", "inspect", "--format", "{{.Id}}", image).strip())
    check(ids[0] == ids[1], f"built anew from the same inputs, it is the same image ({ids[0][:12]}, {ids[1][:12]})")
    labels = yaml.safe_load(podman("image", "inspect", "--format", "{{json .Labels}}", image))
    head = subprocess.run(["git", "-C", checkout, "rev-parse", "HEAD"], capture_output=True, text=True).stdout.strip()
    check(labels.get("org.opencontainers.image.version") == project_version(checkout)
          and labels.get("org.opencontainers.image.revision", "").startswith(head)
          and re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", labels.get("org.opencontainers.image.created", ""))
          and "org.opencontainers.image.source" in labels,
          f"the image says its version, commit, time and source ({labels})")
    shell = subprocess.run(["podman", "run", "--rm", "--entrypoint", "/bin/sh", image, "-c", "true"],
                           capture_output=True, text=True)
    check(shell.returncode != 0, "the image holds no shell, only what the server needs")
    return True


def pod_manifest(checkout, scratch, name, image, port):
    """deploy/pod.yaml with the test's own pod name, image, port and scratch volume."""
    with open(os.path.join(checkout, "deploy", "pod.yaml")) as f:
        pod = yaml.safe_load(f)
    pod["metadata"]["name"] = name
    server = pod["spec"]["containers"][0]
    server["image"] = image
    for variable in server["env"]:
        if variable["name"] == "SERVER_PORT":
            variable["value"] = str(port)
    server["ports"][0].update(containerPort=port, hostPort=port)
    # The scratch volume is named after the pod, as the manifest's is.
    volume = pod["spec"]["volumes"][0]
    volume["name"] = server["volumeMounts"][0]["name"] = f"{name}-scratch"
    path = os.path.join(scratch, f"{name}.yaml")
    with open(path, "w") as f:
        yaml.safe_dump(pod, f)
    return path, f"{name}-{server['name']}"


def start_pod(checkout, scratch, name, image):
    """The pod started on a free port: another program may take the port between its choice
    and the pod's start, so a pod that cannot bind it is started again on another.
    Gives the manifest, the container's name and the port."""
    for attempt in range(3):
        port = free_udp_port()
        manifest, container = pod_manifest(checkout, scratch, name, image, port)
        played = subprocess.run(["podman", "kube", "play", manifest], capture_output=True, text=True)
        if played.returncode == 0:
            return manifest, container, port
        podman("kube", "down", manifest, check_status=False)
        if "address already in use" not in played.stdout + played.stderr or attempt == 2:
            raise RuntimeError(f"podman kube play failed:\n{played.stdout}{played.stderr}")


def process_of(container):
    """The server's process, as the machine sees it: its user and whether its root is read-only."""
    pid = podman("inspect", "--format", "{{.State.Pid}}", container).strip()
    with open(f"/proc/{pid}/status") as f:
        uid = re.search(r"^Uid:\s+(\d+)", f.read(), re.M).group(1)
    with open(f"/proc/{pid}/mountinfo") as f:
        root = next(line.split() for line in f if line.split()[4] == "/")
    return uid, "ro" in root[5].split(",")


def check_pods(pods):
    """Each pod's server runs unprivileged on a read-only root, listens on its own port and
    has a scratch volume of its own."""
    sources = []
    for name, (manifest, container, port) in pods.items():
        log = ContainerLog(container, name)
        check(log.wait_for(f"^arena server: listening on port {port}$") is not None,
              f"{name}: the server listens on its SERVER_PORT, {port}")
        uid, read_only = process_of(container)
        check(uid == "10001" and read_only, f"{name}: the server runs as the unprivileged user on a read-only "
                                            f"root (uid {uid}, read-only {read_only})")
        mounts = yaml.safe_load(podman("inspect", "--format", "{{json .Mounts}}", container))
        sources += [(m["Name"], m["Source"]) for m in mounts if m["Destination"] == "/tmp"]
    check(len(sources) == 2 and sources[0] != sources[1] and all(s[0].endswith("-scratch") for s in sources),
          f"each pod has a scratch volume of its own ({sources})")


def stop_server(container):
    """The documented stop's first half, TERM and the pod's grace period. Seconds taken."""
    started = time.monotonic()
    podman(*STOP, container)
    return time.monotonic() - started


def play_and_close(game, scratch, arena, name, container, port):
    """Two bots play FRAMES frames each against the pod; while they play the pod is stopped,
    which closes its server: they are told, play on, leave, and then the server ends."""
    log = ContainerLog(container, name)
    folder = os.path.join(scratch, "arena")
    shutil.copytree(arena, folder)
    xvfb, display = start_display()
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
    players = []
    stopping = None
    try:
        for who in ("a", "b"):
            player = Program(who, [game, "127.0.0.1", str(port), "--bot", "--frames", str(FRAMES)], folder, env)
            players.append(player)
            check(player.wait_for("^arena: first state received$") is not None,
                  f"bot {who} reached the server in the pod and got a state")
        started = time.monotonic()
        stopping = subprocess.Popen(["podman", *STOP, container], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)
        check(log.wait_for("^arena server: the server is closing; the match runs on for 20 s at most$") is not None,
              "podman stop sends the server TERM, and it closes")
        for player in players:
            check(player.wait_for("^arena: the server is closing$") is not None, f"bot {player.name} is told")
        for player in players:
            done = player.wait_for(r"^arena: left after \d+ frames of play")
            check(done is not None and done.startswith(f"arena: left after {FRAMES} frames"),
                  f"bot {player.name} played on to its {FRAMES} frames and left")
        stopping.wait(timeout=60)
        seconds = time.monotonic() - started
        print(f"figure: the pod with two players stopped in {seconds:.2f} s: the match ran on until they left")
        check(stopping.returncode == 0 and seconds < 20, "the pod stops once its players have gone, "
                                                         "within the server's grace time")
    finally:
        if stopping is not None and stopping.poll() is None:
            stopping.kill()
        for player in players:
            player.stop()
        xvfb.kill()
        xvfb.wait()
    status = podman("inspect", "--format", "{{.State.ExitCode}}", container).strip()
    check(status == "0", f"the server exited with status 0 (status {status})")
    lines = log.lines()
    print(f"--- {container} logged:\n" + "\n".join(log.raw()))
    check(all(LOG_LINE.match(line) and LOG_LINE.match(line).group(2) == name for line in log.raw()),
          "every line of the log has a timestamp, a level and the pod's name")
    check(len([l for l in lines if re.fullmatch(r"arena server: player \d joined", l)]) == 2,
          "the server seated both players")
    check(len([l for l in lines if re.fullmatch(r"arena server: player \d left \(quit\)", l)]) == 2,
          "and saw both leave")
    check("arena server: closed, as no player is left" in lines and len(lines) > 0
          and re.fullmatch(r"server: stopped on SIGTERM after \d+\.\d s of closing, \d peers? disconnected", lines[-1]),
          "the server closed once they had gone")


def mounted_folder(image, scratch, arena):
    """The image with a game folder mounted over /game: SERVER_PORT still chooses the port."""
    folder = os.path.join(scratch, "mounted")
    shutil.copytree(arena, folder)
    port = free_udp_port()
    name = f"game-server-test-{os.getpid()}-mounted"
    podman("run", "-d", "--name", name, "--read-only", "--cap-drop=all", "-v", f"{folder}:/game:ro",
           "-e", f"SERVER_PORT={port}", image)
    try:
        log = ContainerLog(name, podman("inspect", "--format", "{{.Config.Hostname}}", name).strip())
        check(log.wait_for(f"^arena server: listening on port {port}$") is not None,
              "with a game folder mounted over /game, SERVER_PORT still chooses the port")
        podman("stop", "--time", "30", name)
        check(log.lines()[-1:] == ["server: stopped on SIGTERM, 0 peers disconnected"],
              "an empty server stops at once on TERM")
    finally:
        podman("rm", "--force", name, check_status=False)


def main():
    game, build, checkout = (os.path.abspath(a) for a in sys.argv[1:4])
    reason = skip_reason()
    if reason:
        print(f"skipped: the container test needs podman, runc and mmdebstrap ({reason})")
        return SKIPPED
    scratch = tempfile.mkdtemp(prefix="container-test-")
    with open(os.path.join(scratch, "containers.conf"), "w") as f:
        f.write(CONTAINERS_CONF)
    os.environ["CONTAINERS_CONF"] = os.path.join(scratch, "containers.conf")
    prefix = f"game-server-test-{os.getpid()}"
    image = f"localhost/{prefix}:{project_version(checkout)}"
    arena = os.path.join(checkout, "examples", "arena")
    pods = {}
    try:
        if build_image(checkout, build, image):
            for name in (f"{prefix}-a", f"{prefix}-b"):
                pods[name] = start_pod(checkout, scratch, name, image)
            check_pods(pods)
            name_a, name_b = pods
            play_and_close(game, scratch, arena, name_a, pods[name_a][1], pods[name_a][2])
            seconds = stop_server(pods[name_b][1])
            print(f"figure: the pod without players stopped in {seconds:.2f} s")
            log_b = ContainerLog(pods[name_b][1], name_b)
            check(seconds < 5 and log_b.lines()[-1:] == ["server: stopped on SIGTERM, 0 peers disconnected"],
                  "a pod without players stops at once on the documented stop")
            mounted_folder(image, scratch, arena)
    finally:
        for name, (manifest, _, _) in pods.items():
            podman("kube", "down", manifest, check_status=False)
        podman("rmi", "--force", image, check_status=False)
    if failures:
        print(f"{len(failures)} check(s) failed; files kept in {scratch}")
        return 1
    shutil.rmtree(scratch)
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())

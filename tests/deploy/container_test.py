#!/usr/bin/python3
"""The server's container image, run as Kubernetes would run it, played against from here.

Usage: container_test.py GAME BUILD_FOLDER CHECKOUT

Builds the image with deploy/make-image.sh from the server in BUILD_FOLDER (the base is made
once by mmdebstrap and then taken from its cache), starts it with `podman kube play` of
deploy/pod.yaml (non-root, read-only root, no capabilities, the port published from the pod's
network), plays a short match of two `game --bot` players under a private Xvfb against the
published port, stops the pod with TERM as Kubernetes does and checks the server's log lines
and its exit status. The figures a deployment cares about are printed: the image's size, the
time to build it and the time the pod takes to stop.

Podman is configured by this test alone (a containers.conf in its scratch folder: runc with
cgroupfs and no default ulimits, which works as root on a plain machine or a CI runner). The
pod, its port and the image's name are the test's own, so runs side by side do not meet.
Skipped (exit status 77) where podman or mmdebstrap is missing, unless CI is set, and
wherever FERITE_CONTAINER_TEST=0.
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

FRAMES = 1200
SKIPPED = 77
CONTAINERS_CONF = """\
[containers]
default_ulimits = []

[engine]
cgroup_manager = "cgroupfs"
runtime = "runc"
"""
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
        return
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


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
    """The log of a container, as `podman logs` gives it: what the container wrote on
    standard output and on standard error, which podman hands on on its own two."""

    def __init__(self, container):
        self.container = container

    def lines(self):
        return subprocess.run(["podman", "logs", self.container], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True).stdout.splitlines()

    def wait_for(self, pattern, count=1, deadline=DEADLINE):
        """The count-th line matching pattern, or None once the deadline passes."""
        end = time.monotonic() + deadline
        while time.monotonic() < end:
            found = [line for line in self.lines() if re.search(pattern, line)]
            if len(found) >= count:
                return found[count - 1]
            time.sleep(0.2)
        print(f"--- {self.container} logged:\n" + "\n".join(self.lines()))
        return None


def pod_manifest(checkout, scratch, name, image, port):
    """deploy/pod.yaml with the test's own pod name, image and port."""
    with open(os.path.join(checkout, "deploy", "pod.yaml")) as f:
        pod = yaml.safe_load(f)
    pod["metadata"]["name"] = name
    server = pod["spec"]["containers"][0]
    server["image"] = image
    for variable in server["env"]:
        if variable["name"] == "SERVER_PORT":
            variable["value"] = str(port)
    server["ports"][0].update(containerPort=port, hostPort=port)
    path = os.path.join(scratch, "pod.yaml")
    with open(path, "w") as f:
        yaml.safe_dump(pod, f)
    return path, f"{name}-{server['name']}"


def build_image(checkout, build, image):
    started = time.monotonic()
    made = subprocess.run([os.path.join(checkout, "deploy", "make-image.sh"), "--build", build,
                           "--tag", image], capture_output=True, text=True)
    seconds = time.monotonic() - started
    print(made.stdout + made.stderr, end="")
    check(made.returncode == 0, "the image builds")
    if made.returncode != 0:
        return False
    base = "made the base" if "making the" in made.stdout else "took the base from its cache"
    size = int(podman("image", "inspect", "--format", "{{.Size}}", image))
    print(f"figure: image built in {seconds:.1f} s ({base}), {size / 1e6:.1f} MB")
    return True


def play_match(game, scratch, arena, port, log):
    """Two bots play FRAMES frames each against the pod's published port, and quit."""
    folder = os.path.join(scratch, "arena")
    shutil.copytree(arena, folder)
    xvfb, display = start_display()
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
    players = []
    try:
        for name in ("a", "b"):
            player = Program(name, [game, "127.0.0.1", str(port), "--bot", "--frames", str(FRAMES)],
                             folder, env)
            players.append(player)
            check(player.wait_for("^arena: first state received$") is not None,
                  f"bot {name} reached the server in the pod and got a state")
        for player in players:
            done = player.wait_for(r"^arena: left after \d+ frames of play")
            check(done is not None and done.startswith(f"arena: left after {FRAMES} frames"),
                  f"bot {player.name} played {FRAMES} frames and left")
        # The bots have sent their quit before they left: the server's lines follow at once.
        quit = log.wait_for(r"^arena server: player \d left \(quit\)$", count=2, deadline=15)
        check(quit is not None and f"arena server: listening on port {port}" in log.lines(),
              "the server's lines reach the container log while it runs")
    finally:
        for player in players:
            player.stop()
        xvfb.kill()
        xvfb.wait()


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


def serve_match(game, checkout, scratch, manifest, container, name, port):
    """A match played against the started pod, the pod stopped and its log read."""
    log = ContainerLog(container)
    user = podman("exec", container, "id", "-u").strip()
    check(user == "10001", f"the server runs as the unprivileged user (uid {user})")
    touched = subprocess.run(["podman", "exec", container, "touch", "/game/x"],
                             capture_output=True)
    check(touched.returncode != 0, "the root file system is read-only")

    play_match(game, scratch, os.path.join(checkout, "examples", "arena"), port, log)

    started = time.monotonic()
    podman("pod", "stop", "--time", "30", name)
    stopped = time.monotonic() - started
    print(f"figure: the pod stopped in {stopped:.2f} s")
    status = podman("inspect", "--format", "{{.State.ExitCode}}", container).strip()
    check(status == "0", f"the server exited with status 0 (status {status})")
    lines = log.lines()
    print("--- the server logged:\n" + "\n".join(lines))
    check(lines[:1] == [f"arena server: listening on port {port}"],
          "the server listened on SERVER_PORT")
    check(len([l for l in lines if re.fullmatch(r"arena server: player \d joined", l)]) == 2,
          "the server seated both players")
    check(any(re.search(r"scored", l) for l in lines), "the match had a point scored")
    check(len(lines) > 0 and re.fullmatch(r"server: stopped on SIGTERM, \d+ peers? disconnected", lines[-1]),
          "the server's last line says it stopped on TERM")
    check(all(l.startswith("arena server: ") for l in lines[:-1]),
          "the server logged nothing but its own lines")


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
    name = f"game-server-test-{os.getpid()}"
    image = f"localhost/{name}:latest"
    manifest = None
    try:
        if build_image(checkout, build, image):
            manifest, container, port = start_pod(checkout, scratch, name, image)
            serve_match(game, checkout, scratch, manifest, container, name, port)
    finally:
        if manifest:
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

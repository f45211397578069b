"""A clean minimal Debian root to install packages into and run programs in, as on a friend's
machine that has never seen this project: mmdebstrap's minbase variant (the required
packages and apt) of this machine's Debian release.

The root is made once and kept as a tarball in the cache folder (FERITE_ROOT_CACHE, default
~/.cache/ferite-clean-root), with the packages apt downloads into it; each use unpacks a
fresh copy. Programs run in the copy through chroot, in a mount namespace of their own
(with /proc and the X server's socket folder mounted there), optionally in a network
namespace of their own too, so that what they listen on meets no other test. That needs
root and mmdebstrap; `missing()` says which is absent.
"""
import fcntl
import hashlib
import os
import shutil
import subprocess
import tempfile

SUITE = subprocess.run(["sh", "-c", ". /etc/os-release && echo $VERSION_CODENAME"],
                       capture_output=True, text=True).stdout.strip()
# Documents and translations are left out: nothing run there reads them.
OPTIONS = ["--variant=minbase",
           "--dpkgopt=path-exclude=/usr/share/doc/*",
           "--dpkgopt=path-exclude=/usr/share/man/*",
           "--dpkgopt=path-exclude=/usr/share/info/*",
           "--dpkgopt=path-exclude=/usr/share/locale/*"]
CACHE = os.environ.get("FERITE_ROOT_CACHE") or os.path.join(
    os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache"), "ferite-clean-root")
# A login's PATH on Debian, /usr/games included, where packaged games put their launchers.
PATH = "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games"


def propagation():
    """How unshare keeps the new mount namespace's mounts from reaching this one: it makes
    them private, but it can only where / is a mount point. Inside a chroot (CI runs the
    suite in one for another Debian release) / is not, and the mounts must be private
    already: then they are left as they are. None when they would propagate."""
    with open("/proc/self/mountinfo") as f:
        mounts = [line.split() for line in f]
    if any(fields[4] == "/" for fields in mounts):
        return "private"
    if any(any(tag.startswith("shared:") for tag in fields[6:fields.index("-")]) for fields in mounts):
        return None
    return "unchanged"


def missing():
    """Why a clean root cannot be had here, or None."""
    if os.geteuid() != 0:
        return "making and entering a root with chroot needs root"
    for tool in ("mmdebstrap", "unshare", "mount", "ip"):
        if shutil.which(tool) is None:
            return f"{tool} is not installed"
    if propagation() is None:
        return "this is a chroot whose mounts propagate to the system's"
    return None


def base_tarball():
    """The cached tarball of the root, made first when there is none."""
    key = hashlib.sha256("\n".join([SUITE, *OPTIONS]).encode()).hexdigest()[:16]
    tarball = os.path.join(CACHE, f"{SUITE}-{key}.tar")
    os.makedirs(CACHE, exist_ok=True)
    # Tests that run side by side wait for the one making it.
    with open(os.path.join(CACHE, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(tarball):
            made = tarball + ".new"
            done = subprocess.run(["mmdebstrap", "--quiet", "--format=tar", *OPTIONS, SUITE, made],
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True)
            if done.returncode != 0:
                raise RuntimeError("mmdebstrap failed:\n" + done.stderr)
            os.rename(made, tarball)
    return tarball


class Root:
    """A fresh copy of the clean root, removed on leaving the `with` block."""

    def __enter__(self):
        tarball = base_tarball()
        self.path = tempfile.mkdtemp(prefix="clean-root-")
        subprocess.run(["tar", "-C", self.path, "-xf", tarball], check=True)
        # Names resolve as they do here, for apt.
        shutil.copy("/etc/resolv.conf", os.path.join(self.path, "etc/resolv.conf"))
        self.archives = os.path.join(CACHE, "apt-archives")
        os.makedirs(os.path.join(self.archives, "partial"), exist_ok=True)
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.path)

    def put(self, source, inside):
        """Copies a file of this machine into the root; its path there."""
        shutil.copy(source, self.path + inside)
        return inside

    def read(self, inside):
        with open(self.path + inside, errors="replace") as f:
            return f.read()

    def run(self, script, network=True, timeout=600):
        """Runs a shell script as root inside the root, with a login's PATH; returns
        (standard output and error together, exit status). Without network, the script
        has a network namespace of its own, with only its loopback. The X server's socket
        folder of this machine is there, so a DISPLAY of this machine's serves."""
        setup = ["set -e"]
        if not network:
            setup.append("ip link set lo up")
        root = self.path
        setup.append(f"mount -t proc proc {root}/proc")
        if os.path.isdir("/tmp/.X11-unix"):
            setup += [f"mkdir -p {root}/tmp/.X11-unix", f"mount --bind /tmp/.X11-unix {root}/tmp/.X11-unix"]
        setup += [f"mount --bind {self.archives} {root}/var/cache/apt/archives",
                  f'exec chroot {root} /usr/bin/env -i PATH={PATH} HOME=/root LANG=C.UTF-8 /bin/sh -c "$1"']
        namespaces = ["--mount", "--propagation", propagation()] + ([] if network else ["--net"])
        done = subprocess.run(["unshare", *namespaces, "sh", "-c", "\n".join(setup), "sh", script],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=timeout)
        return done.stdout.decode("utf-8", "replace"), done.returncode

    def install(self, *debs):
        """Installs Debian packages (files inside the root) with apt, which brings their
        dependencies from Debian's archive."""
        packages = " ".join(debs)
        return self.run("set -e\nexport DEBIAN_FRONTEND=noninteractive\n"
                        "apt-get -q update\n"
                        f"apt-get -q -y -o APT::Keep-Downloaded-Packages=true --no-install-recommends install {packages}")

"""The Debian packages the suite needs: which are missing, and installing them with apt-get
without any system service started or left enabled; not root, the command to run is shown."""

import os
import shutil
import signal
import subprocess
import sys

from .text import say
from . import targets

# Packages of ./fleet.sh on the machine it is started from: Ansible runs the suite on the
# machines of an inventory over SSH (they need none of it).
FLEET_PACKAGES = ["ansible"]

POLICY = "#!/bin/sh\n# written by the benchmark suite while it installs packages\nexit 101\n"


def installed(pkg):
    """Whether dpkg has the package installed."""
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Status}", pkg], capture_output=True,
                             text=True).stdout
    except OSError:
        return False
    return "install ok installed" in out


def missing_packages(names, need="run"):
    """The packages the given targets need (need: run or test) that are not installed, each
    once, in the order first needed."""
    missing = []
    for name in names:
        for pkg in targets.packages_for(name, need):
            if pkg not in missing and not installed(pkg):
                missing.append(pkg)
    return missing


def system_root():
    """The root of the system packages are installed into ($SYSTEM_ROOT: the tests' own
    folder; "" for /)."""
    return os.environ.get("SYSTEM_ROOT", "")


def enabled_service_links():
    """The links that enable system services at boot, systemd's and the SysV runlevels', sorted."""
    etc = system_root() + "/etc"
    found = []
    for folder in ("systemd/system", "rc2.d", "rc3.d", "rc4.d", "rc5.d"):
        for parent, dirs, names in os.walk(os.path.join(etc, folder)):
            for entry in dirs + names:
                path = os.path.join(parent, entry)
                if os.path.islink(path):
                    found.append(path)
    return sorted(found)


def _disable_new_services(before):
    """Disables the services whose links appeared since before (a list of links)."""
    root = system_root()
    systemd, rc = root + "/etc/systemd/system/", root + "/etc/rc"
    units, sysv = [], []
    new = [l for l in enabled_service_links() if l not in set(before)]
    for link in new:
        base = os.path.basename(link)
        if link.startswith(systemd):
            if base not in units:
                units.append(base)
        elif (link.startswith(rc) and link[len(rc)].isdigit() and link[len(rc) + 1:].startswith(".d/S")
              and base[1:3].isdigit()):
            if base[3:] not in sysv:
                sysv.append(base[3:])
    if not units and not sysv:
        return
    say("Disabling the system services the installation enabled: %s" % " ".join(units + sysv))
    for unit in sysv:
        if not root and shutil.which("update-rc.d"):
            subprocess.run(["update-rc.d", unit, "disable"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            continue
        # what it does: the start links become stop links
        for level in "2345":
            folder = "%s/etc/rc%s.d" % (root, level)
            if not os.path.isdir(folder):
                continue
            for entry in sorted(os.listdir(folder)):
                link = os.path.join(folder, entry)
                if (entry.startswith("S") and entry[1:3].isdigit() and entry[3:] == unit
                        and os.path.islink(link)):
                    os.rename(link, os.path.join(folder, "K" + entry[1:]))
    # what systemctl disable does, also where systemd does not run (a container, a chroot)
    for link in enabled_service_links():
        if link not in set(before) and link.startswith(systemd):
            os.remove(link)


def _apt_get(args):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    try:
        return subprocess.run(["apt-get"] + args, env=env, stdout=subprocess.DEVNULL).returncode == 0
    except OSError as e:
        print("apt-get: %s" % e.strerror, file=sys.stderr, flush=True)
        return False


def apt_install_quietly(pkgs):
    """apt-get install of the packages with no system service started, and none left enabled
    that was not before: Debian's packages start and enable their daemons when installed
    (openssh-server the system SSH server). A policy-rc.d that refuses every start holds
    while apt-get runs (one of the system's own is kept); services enabled by the
    installation are disabled afterwards. Installed without the packages they only
    recommend: one can conflict with another target's (libc6-dev-i386 recommends
    gcc-multilib, which the ARM cross compiler removes). True when it succeeded."""
    pkgs = list(pkgs)
    policy = system_root() + "/usr/sbin/policy-rc.d"
    before = enabled_service_links()
    own_policy = False
    previous_term = None
    if not os.path.lexists(policy):
        def stopped(signum, frame):
            raise SystemExit(143)
        previous_term = signal.signal(signal.SIGTERM, stopped)
        try:
            with open(policy, "w") as f:
                f.write(POLICY)
            os.chmod(policy, 0o755)
            own_policy = True
        except OSError:
            pass
    install = ["install", "-y", "-qq", "--no-install-recommends"] + pkgs
    try:
        ok = _apt_get(install) or (_apt_get(["update", "-qq"]) and _apt_get(install))
    except KeyboardInterrupt:
        raise SystemExit(130)
    finally:
        if own_policy:
            try:
                os.remove(policy)
            except OSError:
                pass
        if previous_term is not None:
            signal.signal(signal.SIGTERM, previous_term)
    _disable_new_services(before)
    return ok


def is_root():
    return os.geteuid() == 0


def install_missing(pkgs):
    """Installs the packages given (those found missing), or, not root, prints the command to
    run as root and stops with status 1. True when the installation succeeded."""
    words = " ".join(pkgs)
    if not is_root():
        lines = ["Missing Debian packages. Install them as root with:",
                 "  su -c 'apt-get install -y --no-install-recommends %s'" % words]
        if shutil.which("sudo"):
            lines += ["or with sudo:", "  sudo apt-get install -y --no-install-recommends %s" % words]
        sys.stdout.flush()
        print("\n".join(lines), file=sys.stderr, flush=True)
        raise SystemExit(1)
    say("Installing Debian packages: %s" % words)
    return apt_install_quietly(pkgs)


def ensure_packages(names, need="run"):
    """Installs what the given targets need and is missing, then runs the probes of those
    whose probe decides whether they are emulated here, and installs the emulators that turn
    out to be needed. Not root: prints the command to run and stops. A failed installation
    is reported; targets that then cannot build are skipped."""
    names = list(names)
    if not shutil.which("dpkg-query"):
        targets.probe_targets(names)
        return
    for round in ("first", "probed"):
        if round == "probed":
            targets.probe_targets(names)
        missing = missing_packages(names, need)
        if missing and not install_missing(missing):
            sys.stdout.flush()
            print("Warning: apt-get could not install: %s (targets that need them are skipped)"
                  % " ".join(missing), file=sys.stderr, flush=True)


def ensure_package_list(pkgs):
    """Installs the packages named that are missing, with ensure_packages' rules. True when
    nothing was missing or the installation succeeded."""
    if not shutil.which("dpkg-query"):
        return True
    missing = [p for p in pkgs if not installed(p)]
    return not missing or install_missing(missing)

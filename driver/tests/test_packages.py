"""Tests of installing the suite's Debian packages (pibench_driver.packages) against
stand-ins: apt-get and dpkg-query on PATH, a folder as the system's /etc."""

import os

import pytest

from conftest import tool
from pibench_driver import packages, targets


@pytest.fixture
def system(tmp_path, monkeypatch):
    """A fake system root with one service enabled (cron), and stand-in commands first on
    PATH; the apt-get stand-in notes what it saw and enables the SSH server as Debian's
    openssh-server package does."""
    root = tmp_path / "root"
    for d in ("etc/systemd/system/multi-user.target.wants", "etc/rc2.d", "etc/rc3.d",
              "usr/sbin"):
        (root / d).mkdir(parents=True)
    os.symlink("/lib/systemd/system/cron.service",
               root / "etc/systemd/system/multi-user.target.wants/cron.service")
    os.symlink("../init.d/cron", root / "etc/rc2.d/S01cron")
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    log = tmp_path / "apt.log"
    tool(bin_dir, "apt-get", f"""\
        root={root}
        echo "args: $*" >>{log}
        echo "frontend: $DEBIAN_FRONTEND" >>{log}
        if [ -x "$root/usr/sbin/policy-rc.d" ]; then
          "$root/usr/sbin/policy-rc.d" ssh start; echo "policy-rc.d: $?" >>{log}
        else
          echo "policy-rc.d: none" >>{log}
        fi
        [ "$1" = update ] && exit 0
        [ -n "$APT_FAILS" ] && exit 100
        ln -s /lib/systemd/system/ssh.service "$root/etc/systemd/system/multi-user.target.wants/ssh.service"
        ln -s /lib/systemd/system/ssh.service "$root/etc/systemd/system/sshd.service"
        ln -s ../init.d/ssh "$root/etc/rc2.d/S01ssh"
        ln -s ../init.d/ssh "$root/etc/rc3.d/S01ssh"
        echo installed
        exit 0
        """)
    monkeypatch.setenv("PATH", f"{bin_dir}:{os.environ['PATH']}")
    monkeypatch.setenv("SYSTEM_ROOT", str(root))
    monkeypatch.delenv("APT_FAILS", raising=False)
    monkeypatch.setattr(packages, "is_root", lambda: True)
    return root, bin_dir, log


def links(root):
    found = []
    for folder, dirs, names in os.walk(root / "etc"):
        found += [os.path.relpath(os.path.join(folder, n), root) for n in dirs + names
                  if os.path.islink(os.path.join(folder, n))]
    return sorted(found)


def calls(log):
    return open(log).read().splitlines() if os.path.exists(log) else []


def test_installation_starts_and_enables_no_service(system, capfd):
    root, _, log = system
    assert packages.apt_install_quietly(["openssh-server", "sshfs"]) is True
    # apt-get's own output is not shown
    assert capfd.readouterr().out.splitlines() == [
        "Disabling the system services the installation enabled: ssh.service sshd.service ssh"]
    # every start refused while the packages are installed, and nothing recommended pulled in
    assert calls(log) == ["args: install -y -qq --no-install-recommends openssh-server sshfs",
                          "frontend: noninteractive", "policy-rc.d: 101"]
    assert not os.path.exists(root / "usr/sbin/policy-rc.d")
    # what was enabled before stays so; what the installation enabled is disabled again
    assert links(root) == ["etc/rc2.d/K01ssh", "etc/rc2.d/S01cron", "etc/rc3.d/K01ssh",
                           "etc/systemd/system/multi-user.target.wants/cron.service"]


def test_a_failed_installation_still_cleans_up(system, monkeypatch, capfd):
    root, _, log = system
    monkeypatch.setenv("APT_FAILS", "1")
    assert packages.apt_install_quietly(["sshfs"]) is False
    assert capfd.readouterr().out == ""
    # tried again after apt-get update, both times with every start refused
    assert [l for l in calls(log) if not l.startswith("frontend")] == [
        "args: install -y -qq --no-install-recommends sshfs", "policy-rc.d: 101",
        "args: update -qq", "policy-rc.d: 101",
        "args: install -y -qq --no-install-recommends sshfs", "policy-rc.d: 101"]
    assert not os.path.exists(root / "usr/sbin/policy-rc.d")


def test_an_interrupted_installation_removes_its_policy(system, monkeypatch):
    root, bin_dir, _ = system
    policy = root / "usr/sbin/policy-rc.d"

    def interrupted(args):
        assert os.access(policy, os.X_OK)
        raise KeyboardInterrupt
    monkeypatch.setattr(packages, "_apt_get", interrupted)
    with pytest.raises(SystemExit) as stop:
        packages.apt_install_quietly(["sshfs"])
    assert stop.value.code == 130
    assert not os.path.exists(policy)


def test_a_policy_of_the_system_is_kept(system):
    root, _, log = system
    own = tool(root / "usr/sbin", "policy-rc.d", "exit 0\n")
    before = open(own).read()
    packages.apt_install_quietly(["sshfs"])
    assert open(own).read() == before
    assert calls(log)[2] == "policy-rc.d: 0"


# Not root: the command to run, in the form that works without sudo, and the sudo form only
# where there is sudo; nothing installed.
@pytest.mark.parametrize("with_sudo", [False, True])
def test_not_root_is_told_the_command(system, monkeypatch, capsys, with_sudo):
    _, bin_dir, log = system
    monkeypatch.setattr(packages, "is_root", lambda: False)
    tool(bin_dir, "dpkg-query", 'exit 1\n')
    if with_sudo:
        tool(bin_dir, "sudo", 'exit 0\n')
    monkeypatch.setenv("PATH", str(bin_dir))
    with pytest.raises(SystemExit) as stop:
        packages.ensure_packages(["host"])
    assert stop.value.code == 1
    listed = " cmake ninja-build g++ python3 googletest python3-matplotlib freeglut3-dev " \
        "libglu1-mesa-dev libgl-dev libegl-dev libgles-dev libx11-dev libgl1-mesa-dri xvfb " \
        "x11-utils"
    expected = ["Missing Debian packages. Install them as root with:",
                f"  su -c 'apt-get install -y --no-install-recommends{listed}'"]
    if with_sudo:
        expected += ["or with sudo:", f"  sudo apt-get install -y --no-install-recommends{listed}"]
    out = capsys.readouterr()
    assert (out.out, out.err.splitlines()) == ("", expected)
    assert calls(log) == []


# A failed installation is reported, and the run goes on (targets that need the packages
# are skipped later).
def test_a_failed_installation_is_a_warning(system, monkeypatch, capsys):
    _, bin_dir, log = system
    tool(bin_dir, "dpkg-query", 'case "$3" in cmake|ninja-build|g++|python3|googletest) '
                                'echo "install ok installed" ;; esac\n')
    monkeypatch.setenv("APT_FAILS", "1")
    packages.ensure_packages(["x86-64"])
    out = capsys.readouterr()
    # tried in both rounds, before and after the probes
    assert out.out.splitlines() == ["Installing Debian packages: python3-matplotlib"] * 2
    assert out.err.splitlines() == ["Warning: apt-get could not install: python3-matplotlib "
                                    "(targets that need them are skipped)"] * 2


def test_the_missing_packages_of_targets_once_each(system):
    _, bin_dir, _ = system
    tool(bin_dir, "dpkg-query", 'case "$3" in g++|libgl-dev) echo "install ok installed" ;; '
                                'lib32gcc-12-dev) echo "deinstall ok config-files" ;; esac\n')
    assert packages.missing_packages(["x86", "x86-asan", "monitor"]) == [
        "cmake", "ninja-build", "python3", "googletest", "python3-matplotlib",
        "lib32stdc++-12-dev", "libc6-dev-i386", "lib32gcc-12-dev", "lib32asan8", "lib32ubsan1"]
    assert packages.missing_packages(["x86-64"], "test")[-3:] == ["valgrind", "openssh-server", "sshfs"]
    assert packages.missing_packages(["no-such-target"]) == []


def test_without_dpkg_nothing_is_installed(system, monkeypatch, tmp_path):
    _, _, log = system
    monkeypatch.setenv("PATH", str(tmp_path / "nothing"))
    packages.ensure_packages(["host"])
    assert packages.ensure_package_list(packages.FLEET_PACKAGES) is True
    assert calls(log) == []


TEST_ONLY = {"python3-pytest", "chromium", "stress-ng", "git", "openssh-server", "sshfs"}


@pytest.mark.parametrize("target, needs", [
    ("x86", {"openssh-server", "sshfs"}), ("armv6", {"openssh-server", "sshfs"}),
    ("armv7", set()), ("host", {"python3-pytest", "chromium", "stress-ng", "git"})])
def test_a_run_installs_none_of_the_test_packages(target, needs):
    run = set(targets.packages_for(target, "run"))
    test = set(targets.packages_for(target, "test"))
    assert run and not run & TEST_ONLY, target
    assert run <= test and test & TEST_ONLY == needs, target


# A list of packages (./fleet.sh's Ansible): the missing ones installed as ensure_packages
# installs, nothing done when all are there, and the command shown to a user who is not root.
# (installed packages, root, the apt-get calls, the lines shown, the lines of errors, the status)
PACKAGE_LISTS = [
    ("", True, ["args: install -y -qq --no-install-recommends ansible"],
     ["Installing Debian packages: ansible",
      "Disabling the system services the installation enabled: ssh.service sshd.service ssh"], [], 0),
    ("ansible", True, [], [], [], 0),
    ("", False, [], [], ["Missing Debian packages. Install them as root with:",
                         "  su -c 'apt-get install -y --no-install-recommends ansible'"], 1),
]


@pytest.mark.parametrize("present, root, apt_calls, shown, errors, status", PACKAGE_LISTS)
def test_a_package_list_is_installed(system, monkeypatch, capsys, present, root, apt_calls,
                                     shown, errors, status):
    _, bin_dir, log = system
    tool(bin_dir, "dpkg-query", f'case " {present} " in *" $3 "*) echo "install ok installed" ;; esac\n')
    monkeypatch.setattr(packages, "is_root", lambda: root)
    if status:
        with pytest.raises(SystemExit) as stop:
            packages.ensure_package_list(packages.FLEET_PACKAGES)
        assert stop.value.code == status
    else:
        assert packages.ensure_package_list(packages.FLEET_PACKAGES) is True
    out = capsys.readouterr()
    assert out.out.splitlines() == shown
    assert [l for l in out.err.splitlines() if not l.startswith(("or with sudo", "  sudo "))] == errors
    assert [l for l in calls(log) if l.startswith("args")] == apt_calls

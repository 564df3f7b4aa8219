"""Tests of the set-up shared by run.sh and test.sh (tools/setup.sh), its functions run in
bash against stand-ins: apt-get and dpkg-query on PATH, a folder as the system's /etc, a tiny
CMake project as the suite."""

import os
import pty
import re
import subprocess
import textwrap

import pytest

SETUP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "setup.sh")


def tool(folder, name, body):
    """A stand-in command in folder: a shell script with the given body."""
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + textwrap.dedent(body))
    os.chmod(path, 0o755)
    return path


def bash(script, env, cwd=None):
    """Runs the script in bash with setup.sh sourced."""
    return subprocess.run(["bash", "-c", 'source "$SETUP"\n' + script], env=dict(env, SETUP=SETUP),
                          cwd=cwd, capture_output=True, text=True, timeout=600)


@pytest.fixture
def system(tmp_path):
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
        exit 0
        """)
    env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", SYSTEM_ROOT=str(root))
    return root, bin_dir, log, env


def links(root):
    found = []
    for folder, _, names in os.walk(root / "etc"):
        found += [os.path.relpath(os.path.join(folder, n), root) for n in names
                  if os.path.islink(os.path.join(folder, n))]
    return sorted(found)


def test_installation_starts_and_enables_no_service(system):
    root, _, log, env = system
    run = bash("apt_install_quietly openssh-server sshfs; echo status=$?", env)
    assert run.stdout.splitlines() == [
        "Disabling the system services the installation enabled: ssh.service sshd.service ssh",
        "status=0"]
    calls = open(log).read().splitlines()
    # every start refused while the packages are installed, and nothing recommended pulled in
    assert calls == ["args: install -y -qq --no-install-recommends openssh-server sshfs",
                     "policy-rc.d: 101"]
    assert not os.path.exists(root / "usr/sbin/policy-rc.d")
    # what was enabled before stays so; what the installation enabled is disabled again
    assert links(root) == ["etc/rc2.d/K01ssh", "etc/rc2.d/S01cron", "etc/rc3.d/K01ssh",
                           "etc/systemd/system/multi-user.target.wants/cron.service"]


def test_a_failed_installation_still_cleans_up(system):
    root, _, log, env = system
    run = bash("apt_install_quietly sshfs; echo status=$?", dict(env, APT_FAILS="1"))
    assert run.stdout.splitlines() == ["status=1"]
    # tried again after apt-get update, both times with every start refused
    assert open(log).read().splitlines() == [
        "args: install -y -qq --no-install-recommends sshfs", "policy-rc.d: 101",
        "args: update -qq", "policy-rc.d: 101",
        "args: install -y -qq --no-install-recommends sshfs", "policy-rc.d: 101"]
    assert not os.path.exists(root / "usr/sbin/policy-rc.d")


def test_a_policy_of_the_system_is_kept(system):
    root, _, log, env = system
    own = tool(root / "usr/sbin", "policy-rc.d", "exit 0\n")
    before = open(own).read()
    bash("apt_install_quietly sshfs", env)
    assert open(own).read() == before
    assert open(log).read().splitlines()[1] == "policy-rc.d: 0"


# Not root: the command to run, in the form that works without sudo, and the sudo form only
# where there is sudo.
@pytest.mark.parametrize("with_sudo", [False, True])
def test_not_root_is_told_the_command(system, with_sudo):
    _, bin_dir, log, env = system
    tool(bin_dir, "id", 'echo 1000\n')
    tool(bin_dir, "dpkg-query", 'exit 1\n')
    path = f"{bin_dir}:/usr/bin:/bin"
    if with_sudo:
        tool(bin_dir, "sudo", 'exit 0\n')
    elif any(os.access(os.path.join(d, "sudo"), os.X_OK) for d in ("/usr/bin", "/bin")):
        # a PATH of the stand-ins and the few tools the function uses, without sudo
        tools = bin_dir / "tools"
        tools.mkdir()
        for name in ("grep", "cat", "cksum", "uname", "dirname"):
            for d in ("/usr/bin", "/bin"):
                if os.path.exists(os.path.join(d, name)):
                    os.symlink(os.path.join(d, name), tools / name)
                    break
        path = f"{bin_dir}:{tools}"
    run = bash("ensure_packages host; echo status=$?", dict(env, PATH=path))
    packages = " cmake ninja-build g++ python3 googletest python3-matplotlib freeglut3-dev " \
        "libglu1-mesa-dev libgl-dev libegl-dev libgles-dev libx11-dev libgl1-mesa-dri xvfb " \
        "x11-utils"
    expected = ["Missing Debian packages. Install them as root with:",
                f"  su -c 'apt-get install -y --no-install-recommends{packages}'"]
    if with_sudo:
        expected += ["or with sudo:", f"  sudo apt-get install -y --no-install-recommends{packages}"]
    assert run.stdout.splitlines() == expected
    assert run.returncode == 1
    assert not os.path.exists(log)


TEST_ONLY = {"python3-pytest", "chromium", "stress-ng", "openssh-server", "sshfs"}


def test_a_run_installs_none_of_the_test_packages(system):
    _, _, _, env = system
    for target, needs in (("x86", {"openssh-server", "sshfs"}), ("armv6", {"openssh-server", "sshfs"}),
                          ("armv7", set()), ("host", {"python3-pytest", "chromium", "stress-ng"})):
        run = set(bash(f"packages_for {target} run", env).stdout.split())
        test = set(bash(f"packages_for {target} test", env).stdout.split())
        assert run and not run & TEST_ONLY, target
        assert run <= test and test & TEST_ONLY == needs, target


# ---- Configuring and building a tree -----------------------------------------------------

PRESETS = """{
  "version": 6,
  "configurePresets": [{"name": "t", "generator": "Ninja", "binaryDir": "${sourceDir}/build/t"}],
  "buildPresets": [{"name": "t", "configurePreset": "t"}]
}
"""

# As the 32-bit x86 tree once did with the kernel's asm/ headers: a folder found when the
# tree was configured is taken for granted by its build.
CMAKELISTS = """cmake_minimum_required(VERSION 3.25)
project(t LANGUAGES CXX)
if(EXISTS ${CMAKE_SOURCE_DIR}/extra/mark.h)
  include_directories(${CMAKE_SOURCE_DIR}/extra)
  add_compile_definitions(HAVE_MARK=1)
endif()
add_executable(t main.cpp)
"""

MAIN = """#if HAVE_MARK
#include "mark.h"
#endif
int main() { return 0; }
"""


@pytest.fixture
def project(tmp_path):
    suite = tmp_path / "suite"
    (suite / "extra").mkdir(parents=True)
    (suite / "CMakePresets.json").write_text(PRESETS)
    (suite / "CMakeLists.txt").write_text(CMAKELISTS)
    (suite / "main.cpp").write_text(MAIN)
    (suite / "extra/mark.h").write_text("\n")
    state = tmp_path / "status"
    state.write_text("package a\n")
    env = dict(os.environ, SYSTEM_STATE_FILES=str(state))
    return suite, state, env


# the closing line of a build that ran steps, its time left out
BUILD_END = re.compile(r"^(Building t: \d+/\d+ steps, (?:done in|failed after)) (?:\d+ s|\d+ min \d\d s)$")


def build(suite, env):
    run = bash(f'SUITE_ROOT={suite}; build_preset t; echo status=$?', env)
    lines = run.stdout.splitlines()
    return [BUILD_END.sub(r"\1 N", l) for l in lines
            if not l.startswith(("[", "ninja", "FAILED", "  ", "/", "compilation"))]


def test_build_reconfigures_when_the_system_changed(project):
    suite, state, env = project
    assert build(suite, env) == ["Configuring t", "Building t", "Building t: 2/2 steps, done in N",
                                 "status=0"]
    # nothing to do: the build's line alone
    assert build(suite, env) == ["Building t", "status=0"]
    # a package went: the tree notices and is configured again before it builds
    os.remove(suite / "extra/mark.h")
    state.write_text("package b\n")
    assert build(suite, env) == ["The system changed since t was configured", "Configuring t",
                                 "Building t", "Building t: 2/2 steps, done in N", "status=0"]


def test_a_failed_build_is_configured_afresh_once(project):
    suite, state, env = project
    assert build(suite, env)[-1] == "status=0"
    # a change the package list does not show: the build fails, the tree is made again
    os.remove(suite / "extra/mark.h")
    assert build(suite, env) == ["Building t", "Building t: 1/2 steps, failed after N",
                                 "Building t failed: configuring it afresh and building again",
                                 "Configuring t", "Building t", "Building t: 2/2 steps, done in N",
                                 "status=0"]
    # a fault of the sources: reported after the one retry
    (suite / "main.cpp").write_text("int main() { return }\n")
    out = build(suite, env)
    assert out[:4] == ["Building t", "Building t: 1/2 steps, failed after N",
                       "Building t failed: configuring it afresh and building again",
                       "Configuring t"]
    assert out[-3:] == ["Building t: 1/2 steps, failed after N",
                        "Building t failed (log: %s/build/t.log)" % suite, "status=1"]


def on_terminal(script, env):
    """Output of the script (setup.sh sourced) run with a terminal as its output."""
    master, slave = pty.openpty()
    proc = subprocess.Popen(["bash", "-c", 'source "$SETUP"\n' + script], env=dict(env, SETUP=SETUP),
                            stdin=subprocess.DEVNULL, stdout=slave, stderr=slave)
    os.close(slave)
    out = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the terminal is gone with its last writer
            break
        if not chunk:
            break
        out += chunk
    os.close(master)
    assert proc.wait(timeout=600) == 0
    return out.decode().replace("\r\n", "\n")


def test_a_build_on_a_terminal_shows_its_steps_on_one_line(project):
    suite, _, env = project
    out = on_terminal(f"SUITE_ROOT={suite}; prepare_preset t >/dev/null; build_preset t", env)
    assert out.endswith("\n") and out.count("\n") == 1
    # the line is rewritten at every step of ninja's, and says at the end how long it took
    parts = out[:-1].split("\r")
    assert parts[:3] == ["Building t", "Building t: 1/2 steps\x1b[K", "Building t: 2/2 steps\x1b[K"]
    assert BUILD_END.sub(r"\1 N", parts[3]) == "Building t: 2/2 steps, done in N"
    assert len(parts) == 4
    # ninja's own lines are all in the log
    log = open(suite / "build/t.log").read().splitlines()
    assert [l.split()[0] for l in log if l.startswith("[")] == ["[1/2]", "[2/2]"]
    assert any(l.startswith("[2/2] Linking CXX executable t") for l in log)
    assert on_terminal(f"SUITE_ROOT={suite}; build_preset t", env) == "Building t: up to date\n"


def test_the_steps_a_build_has_to_run(project):
    suite, _, env = project
    steps = 'build_steps t; build_steps t t'
    assert bash(f"SUITE_ROOT={suite}; prepare_preset t >/dev/null; {steps}", env).stdout.split() == ["2", "2"]
    build(suite, env)
    assert bash(f"SUITE_ROOT={suite}; {steps}", env).stdout.split() == ["0", "0"]
    # a changed source: compiled and linked again; a dry run builds nothing
    os.utime(suite / "main.cpp")
    assert bash(f"SUITE_ROOT={suite}; {steps}; {steps}", env).stdout.split() == ["2"] * 4


def test_a_tree_whose_cmake_files_changed_is_generated_before_its_build(project):
    suite, _, env = project
    build(suite, env)
    # what the tree's configuration writes, as the suite's manifest, changes with its files
    lists = suite / "CMakeLists.txt"
    lists.write_text(CMAKELISTS + 'file(WRITE ${CMAKE_BINARY_DIR}/programs.tsv "t\\tnew\\n")\n')
    run = bash(f"SUITE_ROOT={suite}; prepare_preset t; echo status=$?; build_steps t", env)
    assert run.stdout.splitlines() == ["status=0", "0"]
    assert (suite / "build/t/programs.tsv").read_text() == "t\tnew\n"
    # files CMake cannot read: configured afresh, which says why it fails
    lists.write_text(CMAKELISTS + "no_such_command()\n")
    run = bash(f"SUITE_ROOT={suite}; prepare_preset t; echo status=$?", env)
    lines = run.stdout.splitlines()
    assert lines[:2] == ["Generating t again failed: configuring it afresh", "Configuring t"]
    assert "no_such_command" in run.stdout
    assert lines[-2:] == ["Configuring t failed (log: %s/build/t.log)" % suite, "status=1"]


# (steps, cores, seconds): 0.8 s of a core per step, on at most 4 cores, rounded up
BUILD_TIMES = [(0, 15, 0), (1, 1, 1), (5, 4, 1), (6, 4, 2), (10, 3, 3), (106, 2, 43),
               (239, 15, 48), (239, 4, 48), (239, 1, 192)]


@pytest.mark.parametrize("steps, cores, seconds", BUILD_TIMES)
def test_the_time_a_build_is_expected_to_take(tmp_path, steps, cores, seconds):
    tool(tmp_path, "nproc", f"echo {cores}\n")
    env = dict(os.environ, PATH=f"{tmp_path}:{os.environ['PATH']}")
    assert bash(f"build_seconds {steps}", env).stdout == f"{seconds}\n"


# (seconds, as shown)
DURATIONS = [(0, "0 s"), (59, "59 s"), (60, "1 min 00 s"), (605, "10 min 05 s"),
             (3599, "59 min 59 s"), (3600, "1 h 00 min 00 s"), (7329, "2 h 02 min 09 s")]


@pytest.mark.parametrize("seconds, shown", DURATIONS)
def test_a_duration_as_shown(seconds, shown):
    assert bash(f"duration {seconds}", os.environ).stdout == shown + "\n"


# A list of packages (./fleet.sh's Ansible): the missing ones installed as ensure_packages
# installs, nothing done when all are there, and the command shown to a user who is not root.
# (installed packages, root, the apt-get calls, the lines shown, the status)
PACKAGE_LISTS = [
    ("", True, ["args: install -y -qq --no-install-recommends ansible"],
     ["Installing Debian packages: ansible",
      "Disabling the system services the installation enabled: ssh.service sshd.service ssh"], 0),
    ("ansible", True, [], [], 0),
    ("", False, [], ["Missing Debian packages. Install them as root with:",
                     "  su -c 'apt-get install -y --no-install-recommends ansible'"], 1),
]


@pytest.mark.parametrize("present, root, calls, shown, status", PACKAGE_LISTS)
def test_a_package_list_is_installed(system, present, root, calls, shown, status):
    _, bin_dir, log, env = system
    tool(bin_dir, "dpkg-query", f'case " {present} " in *" $3 "*) echo "install ok installed" ;; esac\n')
    if not root:
        tool(bin_dir, "id", 'echo 1000\n')
    run = bash('ensure_package_list $FLEET_PACKAGES; echo "status=$?"', env)
    lines = run.stdout.splitlines()
    assert [l for l in lines if not l.startswith(("or with sudo", "  sudo "))] == \
        shown + ([f"status={status}"] if status == 0 else [])
    assert run.returncode == status
    if os.path.exists(log):
        assert [l for l in open(log).read().splitlines() if l.startswith("args")] == calls
    else:
        assert calls == []

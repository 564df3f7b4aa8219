"""Tests of the fleet's side on a host: fleet/running.sh and fleet/host.sh (pibench_driver.
fleet_host: progress, stop, ended, clean) around a stand-in ./run.sh, and the clean copy of
the checkout (the Ansible module fleet/library/fleet_checkout.py)."""

import io
import os
import subprocess
import tarfile
import time
import types

import pytest

from conftest import tool
from pibench_driver import fleet_host

SUITE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUNNING = os.path.join(SUITE, "fleet", "running.sh")

# ./run.sh's stand-in: the line of its second program run, then waits for $GO or a signal;
# SIGTERM makes it say what the driver says and end with 143
RUN_SH = """\
trap 'echo "The results are those of an interrupted run" >&2; exit 143' TERM
echo "Running 2 program run(s) in results/h-1"
echo '=== [2/2] linpack (x86, "Linpack"), about 20 s; 5 s elapsed, about 24 s to go ==='
echo "said on stderr" >&2
while [ ! -e "$GO" ]; do sleep 0.05; done
exit ${STATUS:-0}
"""


@pytest.fixture
def host(tmp_path, monkeypatch):
    """A checkout's folder on a host, with the stand-in ./run.sh; the current folder."""
    tool(tmp_path, "run.sh", RUN_SH)
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("GO", str(tmp_path / "go"))
    return tmp_path


def start(token="T"):
    return subprocess.Popen(["bash", RUNNING, token, "./run.sh"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def await_file(path):
    deadline = time.monotonic() + 10
    while not os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.02)
    assert os.path.exists(path)


def await_output(line, token="T"):
    deadline = time.monotonic() + 10
    while line not in (fleet_host.read(fleet_host.state(token, "out")) or "") and time.monotonic() < deadline:
        time.sleep(0.02)


def test_a_run_watched_to_its_end(host, monkeypatch, capsys):
    monkeypatch.setenv("STATUS", "3")
    assert fleet_host.progress_line("T") == "starting"
    run = start()
    await_file("results/.fleet-T.pid")
    await_output("=== [2/2]")
    os.utime("results/.fleet-T.pid", (time.time() - 125, time.time() - 125))
    assert fleet_host.progress_line("T") == "running: 2 min 05 s, linpack (x86), program run 2 of 2"
    (host / "go").write_text("")
    out, err = run.communicate(timeout=10)
    # the run's own output, errors and status pass through the wrapper unchanged
    assert run.returncode == 3 and err == "said on stderr\n"
    assert out.startswith("Running 2 program run(s) in results/h-1\n")
    assert fleet_host.progress_line("T") == "ended: status 3"
    assert fleet_host.main(["ended", "T"]) == 3
    said = capsys.readouterr()
    assert (said.out, said.err) == (out, err)
    assert fleet_host.main(["clean", "T"]) == 0
    assert os.listdir("results") == []


def test_progress_before_the_first_program(host):
    os.makedirs("results")
    open("results/.fleet-T.pid", "w").write("1\n")
    open("results/.fleet-T.out", "w").write("Configuring x86 ...\n")
    assert fleet_host.progress_line("T", now=os.stat("results/.fleet-T.pid").st_mtime + 61) == \
        "running: 1 min 01 s, configuring and building"


def test_stop_ends_the_run_as_a_shutdown_would(host, capsys):
    run = start()
    await_file("results/.fleet-T.pid")
    await_output("=== [2/2]")
    assert fleet_host.main(["stop", "T"]) == 0
    assert capsys.readouterr().out == "stopped\n"
    run.communicate(timeout=10)
    assert run.returncode == 143
    assert fleet_host.main(["ended", "T"]) == 143
    assert capsys.readouterr().err.endswith("The results are those of an interrupted run\n")
    # the same run asked again: it had ended
    assert fleet_host.stop("T") == "had ended"


def test_a_run_that_starts_after_the_stop_stops_at_once(host):
    assert fleet_host.stop("T") == "not started"
    run = start()
    run.communicate(timeout=10)
    assert run.returncode == 143
    assert fleet_host.ended_status("T") == 143


def test_stop_leaves_a_process_that_is_not_the_run(host):
    os.makedirs("results")
    sleeper = subprocess.Popen(["sleep", "30"])
    try:
        open("results/.fleet-T.pid", "w").write("%d\n" % sleeper.pid)
        assert fleet_host.stop("T", wait=0.3) == "still running"
        assert sleeper.poll() is None
    finally:
        sleeper.kill()
        sleeper.wait()


def test_ended_without_a_status(host, capsys):
    os.makedirs("results")
    assert fleet_host.main(["ended", "T"]) == 1
    assert capsys.readouterr().err == "./run.sh gave no exit status\n"


@pytest.mark.parametrize("args", [[], ["progress"], ["run", "T"], ["stop", "../x"], ["clean", "-T"]])
def test_the_host_commands_refused(host, capsys, args):
    assert fleet_host.main(args) == 2
    assert capsys.readouterr().err == "usage: fleet/host.sh {progress|stop|ended|clean} TOKEN\n"


# ---- The clean copy ----

def load_module():
    """The Ansible module of the clean copy, read as the plain Python file it is."""
    path = os.path.join(SUITE, "fleet", "library", "fleet_checkout.py")
    module = types.ModuleType("fleet_checkout")
    module.__file__ = path
    with open(path) as f:
        exec(compile(f.read(), path, "exec"), module.__dict__)
    return module


fleet_checkout = load_module()


def archive_of(path, files, links=()):
    """A tar.gz of {name: (bytes, mode)} and links [(name, target)]."""
    with tarfile.open(path, "w:gz") as tar:
        for name, (data, mode) in files.items():
            info = tarfile.TarInfo(name)
            info.size, info.mode = len(data), mode
            tar.addfile(info, io.BytesIO(data))
        for name, target in links:
            info = tarfile.TarInfo(name)
            info.type, info.linkname = tarfile.SYMTYPE, target
            tar.addfile(info)
    return str(path)


FILES = {"run.sh": (b"#!/bin/sh\n", 0o755), "driver/a.py": (b"a = 1\n", 0o644),
         "driver/sub/b.py": (b"b = 2\n", 0o644), "README.md": (b"read me\n", 0o644)}


def tree(folder):
    found = {}
    for parent, dirs, files in os.walk(folder):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(parent, d))]:
            path = os.path.join(parent, name)
            rel = os.path.relpath(path, folder)
            found[rel] = ("-> " + os.readlink(path)) if os.path.islink(path) else \
                (open(path, "rb").read(), oct(os.stat(path).st_mode & 0o777))
    return found


def test_the_checkout_becomes_exactly_the_archive_its_outputs_kept(tmp_path):
    dest = tmp_path / "checkout"
    for name, text in [("gone.txt", "old"), ("old/deep/x.c", "x"), ("README.md", "older"),
                       ("results/pc-1/Dhry.txt", "kept"), ("build/x86/bin/dhry", "kept"),
                       ("old/__pycache__/x.pyc", "goes with its folder"),
                       ("driver/__pycache__/a.cpython-311.pyc", "kept")]:
        os.makedirs(os.path.dirname(dest / name), exist_ok=True)
        (dest / name).write_text(text)
    outside = tmp_path / "outside"
    outside.mkdir()
    os.symlink(outside, dest / "driver" / "sub")  # a link where a folder goes: never written through
    (dest / "run.sh").write_bytes(b"#!/bin/sh\n")
    os.chmod(dest / "run.sh", 0o644)  # lost its executable bit
    os.makedirs(dest / "empty")
    archive = archive_of(dest / ".fleet-checkout.tar.gz", FILES, [("docs", "README.md")])
    written, removed = fleet_checkout.apply(archive, str(dest))
    assert written == ["README.md", "docs", "driver/a.py", "driver/sub/b.py", "run.sh"]
    assert removed == ["empty", "gone.txt", "old"]
    assert tree(dest) == {
        ".fleet-checkout.tar.gz": tree(dest)[".fleet-checkout.tar.gz"],
        "run.sh": (b"#!/bin/sh\n", "0o755"), "driver/a.py": (b"a = 1\n", "0o644"),
        "driver/sub/b.py": (b"b = 2\n", "0o644"), "README.md": (b"read me\n", "0o644"),
        "docs": "-> README.md", "results/pc-1/Dhry.txt": (b"kept", "0o644"),
        "build/x86/bin/dhry": (b"kept", "0o644"),
        "driver/__pycache__/a.cpython-311.pyc": (b"kept", "0o644")}
    assert os.listdir(outside) == []
    # the same archive again: nothing to do
    assert fleet_checkout.apply(archive, str(dest)) == ([], [])
    # a file removed here goes there
    files = dict(FILES)
    del files["driver/sub/b.py"]
    archive = archive_of(dest / ".fleet-checkout.tar.gz", files, [("docs", "README.md")])
    assert fleet_checkout.apply(archive, str(dest)) == ([], ["driver/sub"])


@pytest.mark.parametrize("name", ["../up.txt", "/etc/x", "results/x.txt", "a/__pycache__/b.pyc"])
def test_an_entry_outside_the_checkout_or_in_its_outputs_is_refused(tmp_path, name):
    archive = archive_of(tmp_path / "a.tar.gz", {name: (b"x", 0o644)})
    with pytest.raises(ValueError, match="the archive's entry"):
        fleet_checkout.apply(archive, str(tmp_path / "checkout"))
    assert not os.path.exists(tmp_path / "up.txt")

"""End-to-end tests of the frame's results file, run against one build of a program from the
table below: a full file system (the run says which file could not be written and why, ends
with status 3 and leaves the file byte for byte as it was), a results file already held by
another run (refused with a message naming it, status 3, nothing touched), a name that cannot
be opened or is not a regular file (a FIFO, a device, a socket, a read-only file system, a
folder or a file the user may not write: refused with the name and the reason, status 3, the
name left as it was), a results file that is a symbolic link (appended through it, as the
shell's >> would); and a run killed while it waits at its closing prompt, which must leave its
whole report in the file.

The full file system is a small tmpfs mounted for the case; where it cannot be mounted (no
root, no mount command) the case skips with status 77 and says why."""

import errno
import fcntl
import os
import pwd
import selectors
import shlex
import shutil
import signal
import socket
import stat
import subprocess
import sys
import time

import harness
from harness import check, check_equal, open_failure_line

FAILURE_STATUS = 3
PAGE = 4096
# Room left in the last page of the earlier reports: a run writes a fragment there before
# the file system refuses it more.
SLACK = 100


class Skip(Exception):
    pass


# How each program of the table runs: its results file (sharepacer's builds name theirs), its
# arguments and what is typed. The file programs stop at their free-space check on the tiny
# file system, which still writes their report's beginning.
PROGRAMS = {
    "dhrystone": ("Dhry.txt", ["N"], b""),
    "stridepacer": ("stridepacer.txt", [], b"Pi 3B+\n"),
    "platterpacer": ("platterpacer.txt", [], b"\n"),
    "sharepacer": (None, [], b"\n"),
    "thermwatch": ("Thermwatch.txt", ["P", "1"], None),
}

# Arguments that end a run soon after it opened its results file and wrote its heading: the
# file programs stop at once when the F folder is missing.
SHORT_RUN = {
    "platterpacer": ["F", "/no-such-folder-for-data-files"],
    "sharepacer": ["F", "/no-such-folder-for-data-files"],
}


# The programs with a closing prompt that the killed-at-prompt case runs: the arguments that
# leave the prompt on.
PROMPTED = {
    "dhrystone": [],
}
PROMPT_WAIT = 300


def add_options(parser):
    parser.add_argument("--program-name", choices=sorted(PROGRAMS), required=True)
    parser.add_argument("--results", help="results file, where the build names it")


def settings(o):
    name, args, typed = PROGRAMS[o.program_name]
    return o.results or name, args, typed


def earlier_reports(length):
    """Text of earlier runs, exactly length bytes, in whole lines."""
    lines = []
    size = 0
    number = 1
    while size < length:
        line = f" An earlier report, line {number}\n"
        lines.append(line)
        size += len(line)
        number += 1
    text = "".join(lines)
    return (text[:length - 1] + "\n").encode()


def write_failure(name, reason):
    return (f" Cannot write results file {name}: {reason}\n"
            " The file is left as it was before this run\n")


def need_tmpfs():
    if shutil.which("mount") is None or shutil.which("umount") is None:
        raise Skip("no mount command")
    if os.geteuid() != 0:
        raise Skip("mounting a tmpfs needs root; these tests run as root in CI")


def fill(folder):
    """Fills the file system of folder with one file, page by page, until it is full."""
    with open(os.path.join(folder, "filler"), "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"\0" * PAGE)
        except OSError as e:
            check(e.errno == errno.ENOSPC, f"filling the tmpfs: {e}")


def case_full_disk(o):
    need_tmpfs()
    name, args, typed = settings(o)
    with harness.Scratch(o.program_name) as scratch:
        disk = os.path.join(scratch.path, "disk")
        os.mkdir(disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        if mounted.returncode != 0:
            raise Skip("cannot mount a tmpfs here: "
                       + mounted.stdout.decode(errors="replace").strip())
        try:
            earlier = earlier_reports(PAGE - SLACK)
            with open(os.path.join(disk, name), "wb") as f:
                f.write(earlier)
            fill(disk)
            run = o.program.run(disk, args, stdin=typed, timeout=300)
            check_equal(run.rc, FAILURE_STATUS, "exit status")
            # said once, where the file is closed: the file programs then wait for a key
            message = write_failure(name, "No space left on device")
            check(run.out.count(message) == 1 and run.out.endswith((message, " Press Enter\n")),
                  f"console says the failure at the end:\n  expected {message!r}\n"
                  f"  actual   {run.out[-300:]!r}")
            with open(os.path.join(disk, name), "rb") as f:
                check_equal(f.read(), earlier, "results file after the run")
        finally:
            subprocess.run(["umount", disk], timeout=60)


def case_in_use(o):
    """Another process holds the results file's lock, as a run of the program does."""
    name, args, typed = settings(o)
    with harness.Scratch(o.program_name) as scratch:
        path = os.path.join(scratch.path, name)
        earlier = earlier_reports(300)
        with open(path, "wb") as f:
            f.write(earlier)
        with open(path, "ab") as held:
            fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            run = o.program.run(scratch.path, args, stdin=typed, timeout=300)
        check_equal(run.rc, FAILURE_STATUS, "exit status")
        check_equal(run.out, f" Results file {name} is in use by another run\n", "console")
        with open(path, "rb") as f:
            check_equal(f.read(), earlier, "results file")
        check_equal(scratch.listing(), [name], "files in the folder")


def need_root(what):
    if os.geteuid() != 0:
        raise Skip(f"{what} needs root (to run the program as another user or to mount)")


def as_nobody():
    user = pwd.getpwnam("nobody")

    def switch():
        os.setgid(user.pw_gid)
        os.setuid(user.pw_uid)
    return user, switch


def runnable_by_anyone(program, scratch):
    """The program as another user can start it: its executable copied into a folder of the
    scratch folder that anyone may enter (the build tree may lie where only root may, under
    /root say)."""
    folder = os.path.join(scratch, "bin")
    os.mkdir(folder)
    os.chmod(folder, 0o755)
    exe = os.path.join(folder, os.path.basename(program.exe))
    shutil.copy(program.exe, exe)
    os.chmod(exe, 0o755)
    return harness.Program(exe, shlex.join(program.prefix))


def fifo_at(folder, name):
    os.mkfifo(os.path.join(folder, name))
    return "a FIFO, not a regular file", None


def device_at(folder, name):
    need_root("a device node")
    os.mknod(os.path.join(folder, name), 0o666 | stat.S_IFCHR, os.makedev(1, 3))  # as /dev/null
    return "a character device, not a regular file", None


def socket_at(folder, name):
    with socket.socket(socket.AF_UNIX) as listener:
        listener.bind(os.path.join(folder, name))
    return "a socket, not a regular file", None


def readonly_mount(folder, name):
    need_tmpfs()
    point = os.path.join(folder, "readonly")
    os.mkdir(point)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", point],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    if mounted.returncode != 0:
        os.rmdir(point)
        raise Skip("cannot mount a tmpfs here: " + mounted.stdout.decode(errors="replace").strip())
    return "Read-only file system", point


def unwritable_folder(folder, name):
    need_root("a folder another user may not write")
    os.chmod(folder, 0o755)
    return "Permission denied", None


def readonly_file(folder, name):
    need_root("a file another user may not write")
    user, _ = as_nobody()
    os.chmod(folder, 0o777)
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(earlier_reports(200))
    os.chown(path, user.pw_uid, user.pw_gid)
    os.chmod(path, 0o444)
    return "Permission denied", None


# What stands in the way of the results file: a function that puts it in a folder and gives the
# reason the run must print and the folder to run in (None: that folder); whether the program
# runs as another user.
OBSTACLES = {
    "fifo": (fifo_at, False),
    "device": (device_at, False),
    "socket": (socket_at, False),
    "read-only file system": (readonly_mount, False),
    "folder not writable": (unwritable_folder, True),
    "file not writable": (readonly_file, True),
}


def snapshot(folder):
    """Each name of a folder with its kind, size and content where it is a regular file."""
    seen = {}
    for name in sorted(os.listdir(folder)):
        st = os.lstat(os.path.join(folder, name))
        content = None
        if stat.S_ISREG(st.st_mode):
            with open(os.path.join(folder, name), "rb") as f:
                content = f.read()
        seen[name] = (stat.S_IFMT(st.st_mode), st.st_rdev, content)
    return seen


def case_refused(o):
    """Each obstacle in the place of the results file: the run says the file's name and the
    reason, ends with status 3, writes nothing anywhere and leaves the name as it was."""
    name, args, typed = settings(o)
    args = SHORT_RUN.get(o.program_name, args)
    skipped = []
    for what, (make, other_user) in OBSTACLES.items():
        with harness.Scratch(o.program_name) as scratch:
            try:
                reason, cwd = make(scratch.path, name)
            except Skip as why:
                skipped.append(f"{what}: {why}")
                continue
            cwd = cwd or scratch.path
            try:
                program, preexec = o.program, None
                if other_user:
                    program, preexec = runnable_by_anyone(o.program, scratch.path), as_nobody()[1]
                before = snapshot(cwd)
                run = program.run(cwd, args, stdin=typed, timeout=300, preexec=preexec)
                check_equal(run.rc, FAILURE_STATUS, f"{what}: exit status")
                line = open_failure_line(name, reason) + "\n"
                check(run.out.count(line) == 1 and "#####" not in run.out,
                      f"{what}: console names the file and the reason once, before any report:\n"
                      f"  expected {line!r}\n  actual   {run.out[-400:]!r}")
                check_equal(snapshot(cwd), before, f"{what}: the folder after the run")
            finally:
                if cwd != scratch.path:
                    subprocess.run(["umount", cwd], timeout=60)
    if skipped:
        print("not tried here: " + "; ".join(skipped))


def case_linked(o):
    """A results file that is a symbolic link to a file elsewhere (another drive, say) is
    appended to through the link, which stays a link."""
    name, args, typed = settings(o)
    args = SHORT_RUN.get(o.program_name, args)
    with harness.Scratch(o.program_name) as scratch:
        elsewhere = os.path.join(scratch.path, "elsewhere")
        cwd = os.path.join(scratch.path, "run")
        os.mkdir(elsewhere)
        os.mkdir(cwd)
        target = os.path.join(elsewhere, "kept.txt")
        earlier = earlier_reports(300)
        with open(target, "wb") as f:
            f.write(earlier)
        os.symlink(target, os.path.join(cwd, name))
        run = o.program.run(cwd, args, stdin=typed, timeout=300)
        check(run.rc in (0, 1), f"exit status {run.rc}: {run.out[-400:]!r}")
        check(os.path.islink(os.path.join(cwd, name)), "the link is still a link")
        with open(target, "rb") as f:
            after = f.read()
        check(after.startswith(earlier) and len(after) > len(earlier),
              f"the report went through the link: {after[len(earlier):][:200]!r}")
        check_equal(sorted(os.listdir(cwd)), [name], "files in the run's folder")


def wait_for_line(proc, start, timeout):
    """Reads the program's standard output until a line holding start; returns all
    read so far. Fails when the program ends or the timeout passes first."""
    seen = b""
    marker = start.encode()
    deadline = time.monotonic() + timeout
    with selectors.DefaultSelector() as selector:
        selector.register(proc.stdout, selectors.EVENT_READ)
        while True:
            lines = seen.split(b"\n")
            if any(marker in line for line in lines[:-1]):
                return seen.decode("latin-1")
            left = deadline - time.monotonic()
            check(left > 0, f"no line {start!r} within {timeout} s:\n{seen[-500:]!r}")
            if selector.select(left):
                piece = os.read(proc.stdout.fileno(), 65536)
                check(piece != b"", f"the program ended before {start!r}:\n{seen[-500:]!r}")
                seen += piece


def case_killed_at_prompt(o):
    """Killed while it waits at the closing prompt, the program has already put its whole
    report in the results file: up to the end of the system description."""
    check(o.program_name in PROMPTED, f"{o.program_name} has no case at its closing prompt")
    name = o.results or PROGRAMS[o.program_name][0]
    prompt = f"Type additional information to include in {name} - Press Enter"
    with harness.Scratch(o.program_name) as scratch:
        errors_path = os.path.join(scratch.path, "stderr.log")
        with open(errors_path, "wb") as errors:
            proc = subprocess.Popen(o.program.prefix + [o.program.exe] + PROMPTED[o.program_name],
                                    cwd=scratch.path, stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, stderr=errors)
            try:
                out = wait_for_line(proc, prompt, PROMPT_WAIT)
                proc.send_signal(signal.SIGKILL)
            finally:
                proc.kill()
                proc.wait()
                proc.stdin.close()
                proc.stdout.close()
        check_equal(proc.returncode, -signal.SIGKILL, "end of the program")
        with open(errors_path, "rb") as f:
            err = f.read().decode("latin-1")
        for mark in harness.SANITIZER_MARKS:
            check(mark not in err, f"sanitizer finding:\n{err}")
        os.remove(errors_path)
        check_equal(scratch.listing(), [name], "files in the folder")
        report = scratch.file(name)
        # the report's system description, with /proc/version as its last text
        with open("/proc/version", "rb") as f:
            version = f.read(1024).decode("latin-1")
        check("SYSTEM INFORMATION\n\nFrom File /proc/cpuinfo\n" in report,
              f"no system description in the report:\n{report[-800:]!r}")
        ending = "\nFrom File /proc/version\n" + version + " \n\n"
        check(report.endswith(ending),
              f"the report does not end with the system description:\n"
              f"  expected ending {ending!r}\n  actual   {report[-300:]!r}")
        check("Additional information" not in report, "an entry was written")
        check(prompt in out, "prompt on the console")


def skipping(case):
    def run(o):
        try:
            case(o)
        except Skip as reason:
            print(f"SKIP {os.path.basename(o.exe)} {o.case}: {reason}")
            sys.exit(77)
    return run


if __name__ == "__main__":
    harness.main({"full_disk": skipping(case_full_disk), "in_use": case_in_use,
                  "refused": case_refused, "linked": case_linked,
                  "killed_at_prompt": case_killed_at_prompt}, add_options)

"""fleet/host.sh: the fleet's view of one host's ./run.sh while it runs there (started by
fleet/running.sh, whose files results/.fleet-TOKEN.* it reads): its progress for the polled
task, stopping it when ./fleet.sh is interrupted, its output once it has ended, and the
files removed once fetched.

    fleet/host.sh progress TOKEN   one line: "ended: status N", or "running: ..." what runs
    fleet/host.sh stop TOKEN       stops the run (SIGTERM) and waits for its end; one line
    fleet/host.sh ended TOKEN      the run's output and errors, and its status as its own
    fleet/host.sh clean TOKEN      removes the run's files of the fleet
"""

import argparse
import os
import re
import signal
import sys
import time

from pibench_report import options_table
from pibench_report.options_table import Option

from . import text

TOKEN = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]*\Z")
STATE_FILES = ("pid", "out", "err", "status", "stop")
# the line of ./run.sh that starts a program run: === [3/10] linpack (x86, "..."), ...
PROGRAM_LINE = re.compile(r"^=== \[(\d+)/(\d+)\] (\S+) \(([^,)]+)")
STOP_WAIT_SECONDS = 120


def state(token, kind):
    return os.path.join("results", ".fleet-%s.%s" % (token, kind))


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError:
        return None


def ended_status(token):
    """The run's exit status once it has ended, else None."""
    said = read(state(token, "status"))
    if said is None or not said.strip().lstrip("-").isdigit():
        return None
    return int(said)


def now_running(output):
    """What the run's output says runs now: the program run it began last, else that it
    prepares (configures and builds) its targets."""
    last = None
    for line in output.splitlines():
        found = PROGRAM_LINE.match(line)
        if found:
            last = found
    if last is None:
        return "configuring and building"
    step, runs, program, target = last.groups()
    return "%s (%s), program run %s of %s" % (program, target, step, runs)


def progress_line(token, now=None):
    status = ended_status(token)
    if status is not None:
        return "ended: status %d" % status
    try:
        started = os.stat(state(token, "pid")).st_mtime
    except OSError:
        return "starting"
    elapsed = max(0, (time.time() if now is None else now) - started)
    return "running: %s, %s" % (text.duration(elapsed), now_running(read(state(token, "out")) or ""))


def run_pid(token):
    """The process id of the run, while it is the fleet's ./run.sh (not a process that took
    its number after it ended)."""
    said = (read(state(token, "pid")) or "").strip()
    if not said.isdigit():
        return None
    try:
        with open("/proc/%s/cmdline" % said, "rb") as f:
            argv = f.read().split(b"\0")
    except OSError:
        return None
    if b"./run.sh" in argv[:2] or argv[1:4] == [b"-m", b"pibench_driver", b"run"]:
        return int(said)
    return None


def stop(token, wait=STOP_WAIT_SECONDS):
    """Stops the run as a shutdown would (SIGTERM: it marks its folder interrupted) and waits
    for its end. The stop mark comes first: a run that starts after it stops at once."""
    os.makedirs("results", exist_ok=True)
    open(state(token, "stop"), "w").close()
    if ended_status(token) is not None:
        return "had ended"
    pid = run_pid(token)
    if pid is None and not os.path.exists(state(token, "pid")):
        return "not started"
    if pid is not None:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + wait
    while ended_status(token) is None and time.monotonic() < deadline:
        time.sleep(0.2)
    return "stopped" if ended_status(token) is not None else "still running"


def ended(token):
    """The run's output on standard output, its errors on standard error, and its status."""
    status = ended_status(token)
    sys.stdout.write(read(state(token, "out")) or "")
    sys.stderr.write(read(state(token, "err")) or "")
    if status is None:
        sys.stderr.write("./run.sh gave no exit status\n")
        return 1
    return status if 0 <= status < 256 else 1


def clean(token):
    for kind in STATE_FILES:
        try:
            os.remove(state(token, kind))
        except FileNotFoundError:
            pass
    return 0


def token_of(text):
    if not TOKEN.match(text):
        raise argparse.ArgumentTypeError("not a token: %r" % text)
    return text


COMMANDS = ("progress", "stop", "ended", "clean")
OPTIONS = [
    Option("command", choices=COMMANDS, help="what to do"),
    Option("token", type=token_of, help="the fleet run's token, as fleet/running.sh was given it"),
]
# what the host's commands say of arguments they do not take, whatever is wrong with them
USAGE = "usage: fleet/host.sh {%s} TOKEN" % "|".join(COMMANDS)


def main(argv=None):
    p = options_table.Parser(prog="fleet/host.sh", add_help=False, allow_abbrev=False)
    options_table.add_options(p, OPTIONS)
    try:
        args = p.parse_args(sys.argv[1:] if argv is None else argv)
    except options_table.UsageError:
        print(USAGE, file=sys.stderr)
        return 2
    command, token = args.command, args.token
    if command == "progress":
        print(progress_line(token))
        return 0
    if command == "stop":
        print(stop(token))
        return 0
    if command == "ended":
        return ended(token)
    return clean(token)

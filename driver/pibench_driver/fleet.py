"""./fleet.sh: the suite on many machines at once, ./run.sh on every host of an Ansible
inventory (the playbook fleet/run.yml), their results folders fetched into one new folder
and one report page written over all of them."""

import argparse
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tarfile
import tempfile
import time
from dataclasses import dataclass

from pibench_report import options_table
from pibench_report.archive.cli import ARCHIVE
from pibench_report.escaping import shown
from pibench_report.options_table import Option, VALUES, FLAG, COUNT, positive

from .text import say, complain
from . import packages, paths, text
from . import archiving, fleet_fetched
from .fleet_inventory import (STATIC_PLUGINS, Refused, check_inventory, inventory_hosts,
                              same_inventory)

DESCRIPTION = """\
Runs ./run.sh with the options given on every host of the Ansible inventory
INVENTORY, over SSH as your own SSH configuration says: puts this checkout's
tracked files in ~/benchmark-suite there (the inventory variable fleet_checkout
chooses another folder; files removed here are removed there, results and build
trees kept), installs the packages the run needs (as root through Ansible's
become where the user is not root), runs ./run.sh in the background there,
looked at every --poll seconds with a progress line per host, and fetches its
results folder into results/fleet-<date-time>/<inventory host name>/. Then
writes one report page over every host and prints where it is. The hosts run
at the same time; a host that fails does not stop the others, and the summary
and the page list it with the reason. --retry FLEET_FOLDER INVENTORY runs again,
into that folder, the hosts that did not run there, with that folder's inventory
given again (nothing a fleet folder names is run). Ctrl-C or SIGTERM stops every host's
./run.sh, fetches what it finished and lists the hosts as interrupted."""

USAGE = ("./fleet.sh [options] [Ansible options] INVENTORY [--] [run.sh options]\n"
         "       ./fleet.sh [options] [Ansible options] --retry FLEET_FOLDER INVENTORY")

# An inventory host name the fleet takes: it names the host's folder here, and it is never
# text that Ansible or a shell would read as anything but itself
PLAIN_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]*\Z")
REPORT_ERROR_LINES = 5
# the entries of a host's fetched results refused that its reason names, the rest counted
REFUSED_NAMED = 12
# The files of a fleet folder besides the hosts' folders
HOSTS_TABLE, RETRY_FILE, FLEET_RECORD = "hosts.tsv", "hosts.retry", "fleet.json"
# fleet.json is a few hundred bytes: one far larger is none of the fleet's
RECORD_MOST_BYTES = 1 << 20
POLL_SECONDS = 30
RUN_LIMIT_SECONDS = 24 * 3600
# connections to a host tried again (with Ansible's growing pauses, about 2 min in all)
# while its run is watched or stopped
SSH_RETRIES = 8
# how long Ansible may take to end once told to stop, before it is ended
STOP_ANSIBLE_SECONDS = 30
EXTRA_VAR = re.compile(r"([A-Za-z_][A-Za-z0-9_]*)=(.*)\Z", re.S)
# Ansible's own variables, which -e never sets: its connection and privilege variables
# (ansible_*; a value of theirs, as ansible_ssh_common_args, runs commands here) and the
# variables it sets itself
ANSIBLE_VARIABLE = re.compile(r"ansible_", re.I)
MAGIC_VARIABLES = {"inventory_hostname", "inventory_hostname_short", "inventory_dir",
                   "inventory_file", "groups", "group_names", "hostvars", "omit", "playbook_dir",
                   "role_path", "environment", "vars"}
# what the value of a connection option never holds: a template, the shell's syntax, a
# space or a control character, a leading "-" (an option of ssh)
NOT_PLAIN_VALUE = re.compile(r"\{[{%#]|[$`;|&<>()'\"\\*?\[\]!\s\x00-\x1f\x7f]|\A-")
PLAIN_VALUE = ("its value must be plain text: no template ({{, {%, {#), no shell syntax "
               "($, `, ;, |, &, <, >, (, ), quotes, \\, *, ?, [, ], !, spaces or control "
               "characters), no leading -")


# The options of ./fleet.sh and what it runs (Ansible's options apart, below)
OPTIONS = [
    Option("--one-at-a-time", takes=FLAG,
           help="one host after the other (boards that heat each other)"),
    Option("--poll", type=positive, default=POLL_SECONDS, metavar="SECONDS",
           help="seconds between two looks at each host's run (default %d)" % POLL_SECONDS),
    Option("--retry", metavar="FLEET_FOLDER",
           help="run again, into that fleet folder, its hosts that did not run, with the "
                "run.sh options of its first run and its inventory, given again as INVENTORY"),
    ARCHIVE.defaulting_to("the PIBENCH_ARCHIVE setting, else archive.sqlite beside the fleet "
                          "folder, as ./run.sh's beside its results folders"),
    options_table.VERSION_OPTION,
    Option("inventory", metavar="INVENTORY", nargs="?",
           help="the Ansible inventory: a file or folder, or a list of hosts ending in a comma"),
    Option("run_options", metavar="run.sh options", nargs=argparse.REMAINDER,
           help="given to ./run.sh on every host"),
]


def ansible_option(name, **fields):
    """One of Ansible's options, its value kept as args.ansible_<its name>."""
    return Option(name, dest="ansible" + name.replace("-", "_"), **fields)


# Ansible's options that ./fleet.sh passes to ansible-playbook, by their first long name.
# Any other option is refused: those that name code or templates for the control machine to
# run (--vault-password-file scripts, --module-path, --ssh-common-args, -e @file or YAML)
# are not among them, -e is taken only as NAME=VALUE, its value passed as data, never a
# template, and never for Ansible's own variables; the connection options (CONNECTION)
# take plain values alone.
ANSIBLE_OPTIONS = [
    ansible_option("--limit", short="-l", metavar="SUBSET",
                   help="only the hosts of the inventory that match it (Ansible's patterns, "
                        "or @FILE of host names)"),
    ansible_option("--forks", short="-f", metavar="N", type=positive,
                   help="hosts run at once (default: all of them)"),
    ansible_option("--user", short="-u", metavar="REMOTE_USER", help="connect as this user"),
    ansible_option("--private-key", aliases=("--key-file",), metavar="FILE",
                   help="the SSH key to use"),
    ansible_option("--timeout", short="-T", metavar="SECONDS", help="the connection's timeout"),
    ansible_option("--ask-become-pass", short="-K", takes=FLAG,
                   help="ask for the become (sudo) password"),
    ansible_option("--ask-pass", short="-k", takes=FLAG, help="ask for the connection password"),
    ansible_option("--verbose", short="-v", takes=COUNT, default=0,
                   help="Ansible's verbosity (-vv, -vvv ... for more)"),
    ansible_option("--extra-vars", short="-e", metavar="NAME=VALUE", takes=VALUES,
                   help="a variable for every host, its value as written (never a template); "
                        "@FILE and YAML are refused"),
]


# the connection options, whose values reach ssh's command line and Ansible's templates
CONNECTION = ("--user", "--private-key", "--timeout")


class Failed(Exception):
    """What makes ./fleet.sh stop with status 1: what it needs here is not here."""


def refusal(message):
    """The one-line refusal of what argparse refused with this message: an option before
    INVENTORY that it does not know, or a value that it does not take."""
    unknown = "unrecognized arguments: "
    if message.startswith(unknown):
        words = message[len(unknown):]
        message = "Unknown option: %s%s" % (words, options_table.near_miss(
            words.split()[0], options_table.option_names(OPTIONS + ANSIBLE_OPTIONS)))
    return "%s (see ./fleet.sh --help)" % message


def parser():
    p = options_table.Parser(prog="./fleet.sh", description=DESCRIPTION, usage=USAGE,
               formatter_class=argparse.RawDescriptionHelpFormatter,
               epilog="The run.sh options: see ./run.sh --help. What follows INVENTORY (after "
                      "a -- if given) goes to ./run.sh.")
    options_table.add_options(p, OPTIONS)
    options_table.add_options(p.add_argument_group("Ansible's options, given to ansible-playbook"),
                              ANSIBLE_OPTIONS)
    return p


def ansible_arguments(args, leave=()):
    """The Ansible options given, as ansible-playbook takes them (those named in leave left
    out), and the -e variables: (arguments, {name: value})."""
    argv, extra = [], {}
    for option in ANSIBLE_OPTIONS:
        value = getattr(args, option.attribute())
        if option.name in leave or not value:
            continue
        if option.takes == VALUES:  # -e
            for item in value:
                found = EXTRA_VAR.match(item)
                if not found:
                    raise Refused("-e/--extra-vars takes NAME=VALUE alone, its value as data "
                                  "(@FILE, YAML and JSON are refused: they can run templates "
                                  "here): %s" % shown(item))
                if found.group(1).startswith("fleet_"):
                    raise Refused("-e/--extra-vars cannot set the fleet's own variable %s"
                                  % found.group(1))
                if ANSIBLE_VARIABLE.match(found.group(1)) or found.group(1) in MAGIC_VARIABLES:
                    raise Refused("-e/--extra-vars cannot set Ansible's own variable %s: its "
                                  "connection and privilege variables are the inventory's"
                                  % found.group(1))
                extra[found.group(1)] = found.group(2)
        elif option.takes == COUNT:
            argv.append("-" + "v" * value)
        elif option.takes == FLAG:
            argv.append(option.name)
        else:
            if option.name in CONNECTION and NOT_PLAIN_VALUE.search(str(value)):
                raise Refused("%s %s: %s" % ("/".join(([option.short] if option.short else [])
                                                      + [option.name]), shown(str(value)), PLAIN_VALUE))
            argv += [option.name, str(value)]
    return argv, extra


def pack_checkout(archive):
    """This checkout's tracked files as they are here (edits included, its build trees not)
    into a gzipped tar archive. False when the checkout is not a git checkout."""
    try:
        listed = subprocess.run(["git", "ls-files", "-z"], cwd=paths.ROOT, capture_output=True,
                                stdin=subprocess.DEVNULL)
    except OSError:
        return False
    files = [f for f in listed.stdout.decode("utf-8", "surrogateescape").split("\0") if f]
    if listed.returncode != 0 or not files:
        return False
    with tarfile.open(archive, "w:gz") as tar:
        for name in files:
            if os.path.exists(os.path.join(paths.ROOT, name)):
                tar.add(os.path.join(paths.ROOT, name), arcname=name, recursive=False)
    return True


def new_folder():
    """A new folder of results/ for this fleet run: fleet-<date-time>, -2, -3 ... if taken."""
    results = os.path.join(paths.ROOT, "results")
    os.makedirs(results, exist_ok=True)
    stamp = time.strftime("%Y%m%d-%H%M%S")
    n = 1
    while True:
        folder = os.path.join(results, "fleet-%s%s" % (stamp, "" if n == 1 else "-%d" % n))
        try:
            os.mkdir(folder)
            return folder
        except FileExistsError:
            n += 1


def unsafe(value):
    """A text as the playbook's variables file holds it: never a template."""
    return "!unsafe %s" % json.dumps(value)


def playbook_vars(archive, folder, serial, options, checkouts, token="fleet", table=None,
                  poll=POLL_SECONDS, extra=None, stopped_by=None):
    """The variables file: the options of ./run.sh, the inventory's fleet_checkout of each
    host that sets one and the -e variables given, as texts that are never templates."""
    lines = ["%s: %s" % (json.dumps(name), unsafe(value)) for name, value in (extra or {}).items()]
    lines += ["fleet_archive: %s" % unsafe(archive), "fleet_local: %s" % unsafe(folder),
              "fleet_table: %s" % unsafe(table or os.path.join(folder, HOSTS_TABLE)),
              "fleet_token: %s" % unsafe(token), "fleet_serial: %d" % (1 if serial else 0),
              "fleet_poll: %d" % poll, "fleet_run_limit: %d" % RUN_LIMIT_SECONDS,
              "fleet_ssh_retries: %d" % SSH_RETRIES]
    if stopped_by:
        lines.append("fleet_stopped_by: %s" % unsafe(stopped_by))
    lines.append("fleet_run_options:" if options else "fleet_run_options: []")
    lines += ["  - %s" % unsafe(option) for option in options]
    if checkouts:
        lines.append("fleet_checkouts:")
        lines += ["  %s: %s" % (json.dumps(host), unsafe(checkout)) for host, checkout in checkouts.items()]
    return "".join(line + "\n" for line in lines)


def run_seconds(clock):
    """Ansible's H:MM:SS.ffffff as seconds."""
    h, m, s = clock.split(":")
    return int(h) * 3600 + int(m) * 60 + int(float(s))


def shown_row(line):
    """A line of the summary with its control characters escaped, the tabs kept."""
    return "\t".join(shown(part) for part in line.split("\t"))


def table_rows(path):
    """The rows of a table of hosts (host, outcome, results folder, time, reason), each
    padded to its five fields; none where the file is not there."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text_rows = f.read().splitlines()
    except FileNotFoundError:
        return []
    return [(row.split("\t", 4) + [""] * 5)[:5] for row in text_rows if row]


def merged(earlier, now):
    """The table of a fleet folder after a run of some of its hosts: each host's row of the
    latest run in place of its earlier one, the hosts new to it after the others."""
    rows = {row[0]: row for row in now}
    table = [rows.pop(row[0], row) for row in earlier]
    return table + [row for row in now if row[0] in rows]


def inside_folder(folder, name):
    """Whether a results folder a row of hosts.tsv names (relative to the fleet folder) is
    in the fleet folder, whatever links it goes through."""
    top = os.path.realpath(folder)
    real = os.path.realpath(os.path.join(folder, name))
    return not os.path.isabs(name) and real != top and os.path.commonpath([top, real]) == top


def kept_inside(folder, rows):
    """The rows of a fleet folder's table, each that names a results folder outside the
    fleet folder (a table is text anyone who can write there may have changed) made a
    host that failed, with no results folder."""
    return [row if row[2] == "-" or inside_folder(folder, row[2]) else
            [row[0], "failed", "-", row[3], "its row of %s names a folder outside this fleet "
             "folder: %s" % (HOSTS_TABLE, re.sub(r"\s+", " ", row[2]))] for row in rows]


def unpacked(folder, rows):
    """The rows of the hosts just run, each host's fetched results (HOST.tar.gz, which the
    fetch step leaves in the fleet folder) unpacked into its folder, regular files and
    folders alone: a host whose archive held anything else, or could not be read, is
    failed, what was refused named in its reason. The archives removed."""
    done = []
    for row in rows:
        archive = os.path.join(folder, row[0] + ".tar.gz")
        if row[2] == "-" or not PLAIN_NAME.match(row[0]) or not os.path.lexists(archive):
            done.append(row)
            continue
        try:
            refused = fleet_fetched.unpack(archive, os.path.join(folder, row[0]),
                                           os.path.basename(row[2]))
            named = refused[:REFUSED_NAMED] + (["and %d more" % (len(refused) - REFUSED_NAMED)]
                                               if len(refused) > REFUSED_NAMED else [])
            why = refused and "refused what is not a regular file or folder: " + ", ".join(named)
        except (OSError, tarfile.TarError) as e:
            why = "cannot be read: %s" % re.sub(r"\s+", " ", str(e))
        finally:
            try:
                os.remove(archive)
            except OSError:
                pass
        if not why:
            done.append(row)
            continue
        reason = "unpacking the results: " + why
        done.append([row[0], "failed" if row[1] == "ok" else row[1], row[2], row[3],
                     reason if row[4] == "-" else "%s; %s" % (row[4], reason)])
    return done


def write_tables(folder, rows):
    """hosts.tsv, and hosts.retry: the hosts that did not run, one a line, as Ansible's
    retry files are (ansible-playbook --limit @hosts.retry); none when every host ran."""
    with open(os.path.join(folder, HOSTS_TABLE), "w", encoding="utf-8") as f:
        f.writelines("\t".join(row) + "\n" for row in rows)
    retry = os.path.join(folder, RETRY_FILE)
    again = [row[0] for row in rows if row[1] != "ok"]
    if again:
        with open(retry, "w", encoding="utf-8") as f:
            f.writelines(host + "\n" for host in again)
    elif os.path.exists(retry):
        os.remove(retry)


def summary(rows):
    """The summary of each host, what came from the hosts shown escaped: (lines, results
    folders, hosts that did not run)."""
    lines, results, failed = [], [], 0
    for host, outcome, results_folder, clock, reason in rows:
        if results_folder != "-":
            results.append(results_folder)
        if outcome == "ok":
            took = "ran" if clock == "-" else "took %s" % text.duration(run_seconds(clock))
            lines.append(shown_row("  %s: ./run.sh %s, results in %s" % (host, took, results_folder)))
        else:
            failed += 1
            lines.append(shown_row("  %s: %s: %s%s" % (
                host, "INTERRUPTED" if outcome == "interrupted" else "FAILED", reason,
                "" if results_folder == "-" else "; its results in %s" % results_folder)))
    return lines, results, failed


def write_report(folder, results):
    if not results:
        say("No report page: no host gave results")
        return
    with open(os.path.join(folder, "report.txt"), "w") as out:
        done = subprocess.run([os.path.join(paths.ROOT, "report.sh"), "-o", "report",
                               "--fleet-hosts", HOSTS_TABLE] + results, cwd=folder, stdout=out,
                              stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    if done.returncode == 0:
        say("Report page: %s" % os.path.join(folder, "report", "report.html"))
        return
    with open(os.path.join(folder, "report.txt"), errors="replace") as f:
        for line in f.read().splitlines()[-REPORT_ERROR_LINES:]:
            complain(shown(line))
    complain("No report page was written (see %s)" % os.path.join(folder, "report.txt"))


def read_record(folder):
    """What a fleet folder's first run was given: (its inventory, its run.sh options), and
    the hosts of its table that did not run. Refused where it is no fleet folder."""
    try:
        with open(os.path.join(folder, FLEET_RECORD), encoding="utf-8") as f:
            if os.fstat(f.fileno()).st_size > RECORD_MOST_BYTES:
                raise Refused("%s is not the record of a fleet run: larger than %d MB" % (
                    shown(os.path.join(folder, FLEET_RECORD)), RECORD_MOST_BYTES >> 20))
            record = json.loads(f.read(RECORD_MOST_BYTES + 1))
        inventory, options = record["inventory"], record["run_options"]
        if not isinstance(inventory, str) or not isinstance(options, list) or \
                not all(isinstance(o, str) for o in options):
            raise ValueError("not the fleet's record")
    except FileNotFoundError:
        raise Refused("%s is not a fleet folder (no %s in it)" % (shown(folder), FLEET_RECORD))
    except OSError as e:
        raise Refused("%s cannot be read: %s" % (shown(os.path.join(folder, FLEET_RECORD)), e.strerror))
    except (ValueError, KeyError, TypeError, RecursionError):
        raise Refused("%s is not the record of a fleet run" % shown(os.path.join(folder, FLEET_RECORD)))
    again = [row[0] for row in table_rows(os.path.join(folder, HOSTS_TABLE)) if row[1] != "ok"]
    return inventory, options, again


def set_aside(folder, hosts):
    """The folders of the hosts run again, and any fetched archive of theirs left there,
    moved into retried-N/ of the fleet folder (N: the first free number), nothing of them
    written over nor written through."""
    there = [name for h in hosts for name in (h, h + ".tar.gz")
             if os.path.lexists(os.path.join(folder, name))]
    if not there:
        return None
    n = 1
    while os.path.lexists(os.path.join(folder, "retried-%d" % n)):
        n += 1
    aside = os.path.join(folder, "retried-%d" % n)
    os.mkdir(aside)
    for host in there:
        os.rename(os.path.join(folder, host), os.path.join(aside, host))
    return aside


class Playbook:
    """ansible-playbook run to its end; SIGINT or SIGTERM to ./fleet.sh meanwhile tells it to
    stop (SIGINT, as Ctrl-C does) and is noted, as are those that come while the hosts'
    runs are stopped."""

    def __init__(self):
        self.signal = None
        self.process = None
        self.stopping = False

    def on_signal(self, number, _frame):
        if self.signal is None:
            self.signal = number
            say()
            say("=== %s: stopping every host's ./run.sh ===" % signal.Signals(number).name)
        if self.process is not None and self.process.poll() is None and not self.stopping:
            self.process.send_signal(signal.SIGINT)

    def run(self, argv, env, stopping=False):
        """Its exit status; once told to stop, ansible-playbook has STOP_ANSIBLE_SECONDS to
        end before it is ended. The stop's own run does not get the terminal's Ctrl-C."""
        self.stopping = stopping
        self.process = subprocess.Popen(argv, env=env, start_new_session=stopping)
        deadline = None
        while True:
            try:
                return self.process.wait(timeout=1)
            except subprocess.TimeoutExpired:
                if self.signal is not None and not stopping:
                    deadline = deadline or time.monotonic() + STOP_ANSIBLE_SECONDS
                    if time.monotonic() > deadline:
                        self.process.kill()


def ansible_env(folder):
    """The environment of ansible-playbook: the inventory read with the static plugins alone,
    Ansible's log kept beside the results, the steps a host skips not shown, and the
    fleet's progress lines added to the callbacks in use."""
    env = dict(os.environ, ANSIBLE_INVENTORY_ENABLED=STATIC_PLUGINS)
    env["ANSIBLE_LOG_PATH"] = env.get("ANSIBLE_LOG_PATH") or os.path.join(folder, "ansible.log")
    env["ANSIBLE_DISPLAY_SKIPPED_HOSTS"] = env.get("ANSIBLE_DISPLAY_SKIPPED_HOSTS") or "false"
    plugins = os.path.join(paths.ROOT, "fleet", "callback_plugins")
    env["ANSIBLE_CALLBACK_PLUGINS"] = ":".join(
        [p for p in [env.get("ANSIBLE_CALLBACK_PLUGINS")] if p] +
        ["~/.ansible/plugins/callback", "/usr/share/ansible/plugins/callback", plugins])
    enabled = env.get("ANSIBLE_CALLBACKS_ENABLED") or env.get("ANSIBLE_CALLBACK_WHITELIST") or ""
    env["ANSIBLE_CALLBACKS_ENABLED"] = ",".join([c for c in enabled.split(",") if c] + ["fleet_progress"])
    return env


def main(argv=None):
    argv = list(sys.argv[1:] if argv is None else argv)
    # what follows a -- is run.sh's, whatever it looks like
    after = argv[argv.index("--") + 1:] if "--" in argv else []
    options = parser()
    try:
        args = options.parse_args(argv[:len(argv) - len(after) - (1 if "--" in argv else 0)])
    except options_table.UsageError as e:
        complain(refusal(str(e)))
        return 2
    args.run_options += after
    try:
        return fleet_run(options, args)
    except Refused as e:
        complain(str(e))
        return 2
    except Failed as e:
        complain(str(e))
        return 1


@dataclass
class Fleet:
    """The hosts a fleet run runs, and how."""
    inventory: str  # the Ansible inventory (a file, a folder or a list of hosts)
    run_options: list  # the options of ./run.sh on every host
    retried: list  # --retry: the hosts of the fleet folder that did not run there; else None
    folder: str  # the fleet folder it runs into: --retry's, else made when the hosts run


@dataclass
class Ran:
    """What ansible-playbook left of the hosts' runs."""
    status: int  # its exit status (that of the stop's run, where the run was interrupted)
    rows: list  # the rows of the table of hosts it wrote: the hosts it ran
    listed: bool  # whether it wrote that table at all
    seconds: float  # how long the hosts ran
    signal: int  # the signal that interrupted the run, else None


def fleet_run(options, args):
    if args.retry is None and args.inventory is None:
        options.print_help(sys.stderr)
        return 2
    fleet = retried_fleet(args) if args.retry is not None else \
        Fleet(args.inventory, list(args.run_options), None, None)
    if fleet.retried == []:
        say("Every host of %s ran: none to run again" % fleet.folder)
        return 0
    ansible_argv, extra = ansible_arguments(args, leave=("--forks",))
    check_inventory(fleet.inventory)
    if not packages.ensure_package_list(packages.FLEET_PACKAGES):
        raise Failed("Installing %s failed" % " ".join(packages.FLEET_PACKAGES))
    if not shutil.which("ansible-playbook"):
        raise Failed("No ansible-playbook here (package ansible)")
    names, checkouts = fleet_hosts(fleet)
    ran = run_hosts(fleet, args, len(names), checkouts, ansible_argv, extra)
    return finish(fleet, ran, args.archive)


def retried_fleet(args):
    """--retry: the fleet folder's first run again, for its hosts that did not run, with
    the inventory given, which must be the one its record names (nothing a fleet folder
    names is run: whoever can write in it could name a script there)."""
    if args.run_options:
        raise Refused("--retry runs the hosts again with the run.sh options of their first "
                      "run: give nothing after the inventory")
    if args.ansible__limit:
        raise Refused("--retry takes the hosts that did not run: no --limit with it")
    folder = os.path.abspath(args.retry)
    check_own_files(folder)
    inventory, run_options, retried = read_record(folder)
    if not retried:
        return Fleet(inventory, run_options, retried, folder)  # nothing runs
    if args.inventory is None:
        raise Refused("--retry takes the inventory of the folder's first run, given again: "
                      "./fleet.sh --retry %s %s" % (shown(folder), shown(inventory)))
    if not same_inventory(args.inventory, inventory):
        raise Refused("The inventory %s is not the one of the first run of %s (%s)"
                      % (shown(args.inventory), shown(folder), shown(inventory)))
    return Fleet(args.inventory, run_options, retried, folder)


# The fleet's own files and folder in a fleet folder, which a retry reads and writes
OWN_FILES, OWN_FOLDER = (FLEET_RECORD, HOSTS_TABLE, RETRY_FILE, "ansible.log", "report.txt"), "report"


def check_own_files(folder):
    """Refuses a fleet folder where one of the fleet's own files is not a regular file, or
    its report/ not a folder (a link planted there would have a retry read or write
    through it)."""
    for name in OWN_FILES + (OWN_FOLDER,):
        try:
            mode = os.lstat(os.path.join(folder, name)).st_mode
        except FileNotFoundError:
            continue
        except OSError as e:
            raise Refused("%s cannot be read: %s" % (shown(os.path.join(folder, name)), e.strerror))
        if not (stat.S_ISDIR(mode) if name == OWN_FOLDER else stat.S_ISREG(mode)):
            raise Refused("%s is not a %s: the fleet reads and writes no file of its folder "
                          "through a link" % (shown(os.path.join(folder, name)),
                                              "folder" if name == OWN_FOLDER else "regular file"))


def fleet_hosts(fleet):
    """The inventory's host names and their fleet_checkouts (inventory_hosts); Refused where
    it has none, where a name is not plain, or where a host to run again left it."""
    names, checkouts = inventory_hosts(fleet.inventory)
    if not names:
        raise Refused("No hosts in the inventory %s" % shown(fleet.inventory))
    refused = [name for name in names if not PLAIN_NAME.match(name)]
    if refused:
        raise Refused("\n".join(
            "The inventory's host name '%s' is not a plain name (a letter or digit, then "
            "letters, digits, '.', '_', '-'): nothing was run" % shown(name) for name in refused))
    if fleet.retried:
        gone = [h for h in fleet.retried if h not in names]
        if gone:
            raise Refused("The inventory %s no longer has the host(s) %s of %s"
                          % (shown(fleet.inventory), shown(" ".join(gone)), fleet.folder))
    return names, checkouts


def open_folder(fleet, limit, hosts):
    """The fleet folder ready for the run, its first line said: a retry's hosts' earlier
    folders set aside, or a new folder made with the record of the run. The --limit of
    ansible-playbook (a retry's hosts)."""
    if fleet.retried:
        aside = set_aside(fleet.folder, fleet.retried)
        say("Retry of %d host(s) into %s%s" % (len(fleet.retried), fleet.folder, "" if aside is None
                                               else " (their earlier folders moved to %s)" % aside))
        return ["--limit", "@" + os.path.join(fleet.folder, RETRY_FILE)]
    fleet.folder = new_folder()
    inventory = fleet.inventory
    with open(os.path.join(fleet.folder, FLEET_RECORD), "w", encoding="utf-8") as f:
        json.dump({"inventory": inventory if "," in inventory else os.path.abspath(inventory),
                   "run_options": fleet.run_options}, f, indent=1)
        f.write("\n")
    say("Fleet run of %s into %s" % ("the host(s) matching --limit %s" % shown(limit) if limit
                                     else "%d host(s)" % hosts, fleet.folder))
    return []


def run_hosts(fleet, args, hosts, checkouts, ansible_argv, extra):
    """ansible-playbook's run of the hosts (hosts: how many the inventory has) into the fleet
    folder; SIGINT or SIGTERM meanwhile stops every host's run and fetches what it left."""
    work = tempfile.mkdtemp(prefix="fleet.", dir=os.environ.get("TMPDIR") or "/tmp")
    playbook = Playbook()
    before = {}
    try:
        archive = os.path.join(work, "checkout.tar.gz")
        try:
            packed = pack_checkout(archive)
        except OSError as e:
            raise Failed("Packing the checkout failed: %s" % e)
        if not packed:
            raise Failed("%s is not a git checkout: the fleet copies its tracked files" % paths.ROOT)
        limit = open_folder(fleet, args.ansible__limit, hosts)
        table = os.path.join(work, HOSTS_TABLE)
        token = "%s-%d" % (os.path.basename(fleet.folder), time.time())
        variables = os.path.join(work, "vars.yml")

        def write_vars(stopped_by=None):
            with open(variables, "w") as f:
                f.write(playbook_vars(archive, fleet.folder, args.one_at_a_time, fleet.run_options,
                                      checkouts, token, table, args.poll, extra, stopped_by))

        write_vars()
        started = time.monotonic()
        env = ansible_env(fleet.folder)
        common = ["-i", fleet.inventory, "--forks", str(args.ansible__forks or hosts)] + limit
        for number in (signal.SIGINT, signal.SIGTERM):
            before[number] = signal.signal(number, playbook.on_signal)
        status = playbook.run(["ansible-playbook"] + common + ansible_argv +
                              ["-e", "@" + variables, os.path.join(paths.ROOT, "fleet", "run.yml")], env)
        if playbook.signal is not None:
            # the hosts' runs go on by themselves: each is stopped, and what it left fetched
            write_vars(signal.Signals(playbook.signal).name)
            status = playbook.run(["ansible-playbook"] + common +
                                  ansible_arguments(args, leave=("--forks", "--ask-become-pass"))[0] +
                                  ["-e", "@" + variables,
                                   os.path.join(paths.ROOT, "fleet", "stop.yml")], env, stopping=True)
        return Ran(status, table_rows(table), os.path.isfile(table), time.monotonic() - started,
                   playbook.signal)
    finally:
        for number, handler in before.items():
            signal.signal(number, handler)
        shutil.rmtree(work, ignore_errors=True)


def finish(fleet, ran, archive):
    """After the hosts ran: the fleet folder's table of hosts, the summary, the page and the
    import into the archive (archive: --archive, else the setting, else the default beside
    the fleet folder). The status."""
    if not ran.listed:
        raise Failed("The fleet run ended with status %d before it listed its hosts (log: %s)"
                     % (ran.status, os.path.join(fleet.folder, "ansible.log")))
    if not ran.rows:
        raise Refused("No host of the inventory %s matched the --limit given" % shown(fleet.inventory))
    folder = fleet.folder
    rows = kept_inside(folder, merged(table_rows(os.path.join(folder, HOSTS_TABLE)),
                                      unpacked(folder, ran.rows)))
    write_tables(folder, rows)
    # Every host's results are fetched now, each row of hosts.tsv naming its folder: what is
    # done with each host's run before the summary and the page belongs here.
    lines, results, failed = summary(rows)
    say()
    say("%s of %d host(s) in %s took %s:" % ("Retry" if fleet.retried else "Fleet run",
                                            len(ran.rows), folder, text.duration(ran.seconds)))
    for line in lines:
        say(line)
    say()
    write_report(folder, results)
    # the runs that ended as they should into the results archive
    archived = archiving.archive_fleet(archive, folder, [
        os.path.join(folder, r[2]) for r in rows if r[1] == "ok" and r[2] != "-"])
    interrupted = sum(row[1] == "interrupted" for row in rows)
    say("%d of %d host(s) ran; %d failed%s" % (len(rows) - failed, len(rows), failed - interrupted,
                                              ", %d interrupted" % interrupted if interrupted else ""))
    if failed:
        say("To run again those that did not run: ./fleet.sh --retry %s %s"
            % (folder, shown(fleet.inventory)))
    if ran.signal is not None:
        return 128 + ran.signal
    return 0 if failed == 0 and archived else 1

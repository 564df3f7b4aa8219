"""./fleet.sh: the suite on many machines at once, ./run.sh on every host of an Ansible
inventory (the playbook fleet/run.yml), their results folders fetched into one new folder
and one report page written over all of them."""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time

from pibench_report.escaping import shown

from .text import say, complain
from . import packages, paths, text
from . import archiving

DESCRIPTION = """\
Runs ./run.sh with the options given on every host of the Ansible inventory
INVENTORY, over SSH as your own SSH configuration says: puts this checkout's
tracked files in ~/benchmark-suite there (the inventory variable fleet_checkout
chooses another folder), installs the packages the run needs (as root through
Ansible's become where the user is not root), runs ./run.sh, and fetches its
results folder into results/fleet-<date-time>/<inventory host name>/. Then
writes one report page over every host and prints where it is. The hosts run
at the same time; a host that fails does not stop the others, and the summary
and the page list it with the reason."""

# An inventory host name the fleet takes: it names the host's folder here, and it is never
# text that Ansible or a shell would read as anything but itself
PLAIN_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]*\Z")
REPORT_ERROR_LINES = 5


class Parser(argparse.ArgumentParser):
    """Its refusals in one line: an option before INVENTORY that it does not know."""
    def error(self, message):
        unknown = "unrecognized arguments: "
        if message.startswith(unknown):
            message = "Unknown option: %s" % message[len(unknown):]
        print("%s (see ./fleet.sh --help)" % message, file=sys.stderr)
        raise SystemExit(2)


def parser():
    p = Parser(prog="./fleet.sh", description=DESCRIPTION,
               usage="./fleet.sh [--one-at-a-time] INVENTORY [run.sh options]",
               formatter_class=argparse.RawDescriptionHelpFormatter,
               epilog="The run.sh options: see ./run.sh --help.")
    p.add_argument("--one-at-a-time", action="store_true",
                   help="one host after the other (boards that heat each other)")
    p.add_argument("--archive", metavar="FILE|URL", help="import every host's run into this "
                   "results archive (a postgresql:// URL for a lab's shared one, or an SQLite "
                   "file; default: the PIBENCH_ARCHIVE setting, else none)")
    p.add_argument("inventory", metavar="INVENTORY", nargs="?",
                   help="the Ansible inventory: a file or folder, or a list of hosts ending in a comma")
    p.add_argument("run_options", nargs=argparse.REMAINDER, metavar="run.sh options",
                   help="given to ./run.sh on every host")
    return p


def inventory_hosts(inventory):
    """The inventory as Ansible reads it, its texts as written (ansible-inventory evaluates no
    template): (its host names, {host: its fleet_checkout} for the hosts that set one).
    No hosts where Ansible reads none."""
    listed = subprocess.run(["ansible-inventory", "-i", inventory, "--list"], text=True,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL).stdout
    try:
        groups = json.loads(listed)
    except ValueError:
        return [], {}
    if not isinstance(groups, dict):
        return [], {}
    hostvars = groups.get("_meta", {}).get("hostvars", {})
    names, seen, todo = [], set(), ["all"]
    visited = set()
    while todo:
        group = todo.pop(0)
        if group in visited or not isinstance(groups.get(group), dict):
            continue
        visited.add(group)
        for host in groups[group].get("hosts", []):
            if host not in seen:
                seen.add(host)
                names.append(host)
        todo += groups[group].get("children", [])
    for host in hostvars:
        if host not in seen:
            seen.add(host)
            names.append(host)
    checkouts = {host: str(hostvars[host]["fleet_checkout"]) for host in names
                 if "fleet_checkout" in hostvars.get(host, {})}
    return names, checkouts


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


def playbook_vars(archive, folder, serial, options, checkouts):
    """The variables file: the options of ./run.sh and the inventory's fleet_checkout of each
    host that sets one, as texts that are never templates."""
    lines = ["fleet_archive: %s" % unsafe(archive), "fleet_local: %s" % unsafe(folder),
             "fleet_serial: %d" % (1 if serial else 0)]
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


def summary(folder, table):
    """The summary of each host from hosts.tsv, what came from the hosts shown escaped:
    (lines, results folders, hosts failed)."""
    lines, results, failed = [], [], 0
    with open(table, encoding="utf-8", errors="replace") as f:
        for row in f.read().splitlines():
            host, outcome, results_folder, clock, reason = (row.split("\t", 4) + [""] * 5)[:5]
            if results_folder != "-":
                results.append(results_folder)
            if outcome == "ok":
                lines.append(shown_row("  %s: ./run.sh took %s, results in %s"
                                   % (host, text.duration(run_seconds(clock)), results_folder)))
            else:
                failed += 1
                lines.append(shown_row("  %s: FAILED: %s%s" % (host, reason, "" if results_folder == "-"
                                                           else "; its results in %s" % results_folder)))
    return lines, results, failed


def write_report(folder, results):
    if not results:
        say("No report page: no host gave results")
        return
    with open(os.path.join(folder, "report.txt"), "w") as out:
        done = subprocess.run([os.path.join(paths.ROOT, "report.sh"), "-o", "report",
                               "--fleet-hosts", "hosts.tsv"] + results, cwd=folder, stdout=out,
                              stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    if done.returncode == 0:
        say("Report page: %s" % os.path.join(folder, "report", "report.html"))
        return
    with open(os.path.join(folder, "report.txt"), errors="replace") as f:
        for line in f.read().splitlines()[-REPORT_ERROR_LINES:]:
            complain(shown(line))
    complain("No report page was written (see %s)" % os.path.join(folder, "report.txt"))


def main(argv=None):
    options = parser()
    args = options.parse_args(argv)
    inventory = args.inventory
    if inventory is None:
        options.print_help(sys.stderr)
        return 2
    # a list of hosts ("a,b," or "a,") is no file
    if "," not in inventory and not os.path.exists(inventory):
        complain("The inventory file %s does not exist" % shown(inventory))
        return 2
    if not packages.ensure_package_list(packages.FLEET_PACKAGES):
        complain("Installing %s failed" % " ".join(packages.FLEET_PACKAGES))
        return 1
    if not shutil.which("ansible-playbook"):
        complain("No ansible-playbook here (package ansible)")
        return 1
    names, checkouts = inventory_hosts(inventory)
    if not names:
        complain("No hosts in the inventory %s" % shown(inventory))
        return 2
    refused = [name for name in names if not PLAIN_NAME.match(name)]
    for name in refused:
        complain("The inventory's host name '%s' is not a plain name (a letter or digit, then "
                 "letters, digits, '.', '_', '-'): nothing was run" % shown(name))
    if refused:
        return 2
    hosts = len(names)
    work = tempfile.mkdtemp(prefix="fleet.", dir=os.environ.get("TMPDIR") or "/tmp")
    try:
        archive = os.path.join(work, "checkout.tar.gz")
        try:
            packed = pack_checkout(archive)
        except OSError as e:
            complain("Packing the checkout failed: %s" % e)
            return 1
        if not packed:
            complain("%s is not a git checkout: the fleet copies its tracked files" % paths.ROOT)
            return 1
        folder = new_folder()
        variables = os.path.join(work, "vars.yml")
        with open(variables, "w") as f:
            f.write(playbook_vars(archive, folder, args.one_at_a_time, args.run_options, checkouts))
        say("Fleet run of %d host(s) into %s" % (hosts, folder))
        started = time.monotonic()
        # Ansible's log of the run kept beside the results, and its steps that a host skips not shown
        env = dict(os.environ)
        env["ANSIBLE_LOG_PATH"] = env.get("ANSIBLE_LOG_PATH") or os.path.join(folder, "ansible.log")
        env["ANSIBLE_DISPLAY_SKIPPED_HOSTS"] = env.get("ANSIBLE_DISPLAY_SKIPPED_HOSTS") or "false"
        status = subprocess.run(["ansible-playbook", "-i", inventory, "--forks", str(hosts),
                                 "-e", "@" + variables, os.path.join(paths.ROOT, "fleet", "run.yml")],
                                env=env).returncode
        took = time.monotonic() - started
    finally:
        shutil.rmtree(work, ignore_errors=True)
    table = os.path.join(folder, "hosts.tsv")
    if not os.path.isfile(table):
        complain("The fleet run ended with status %d before it listed its hosts (log: %s)"
                 % (status, os.path.join(folder, "ansible.log")))
        return 1
    lines, results, failed = summary(folder, table)
    say()
    say("Fleet run of %d host(s) in %s took %s:" % (hosts, folder, text.duration(took)))
    for line in lines:
        say(line)
    say()
    write_report(folder, results)
    archived = archiving.archive_fleet(args.archive, [os.path.join(folder, r) for r in results])
    say("%d of %d host(s) ran; %d failed" % (hosts - failed, hosts, failed))
    return 0 if failed == 0 and archived else 1

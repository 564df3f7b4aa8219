#!/usr/bin/env python3
"""The fleet check: ./fleet.sh on three test machines made on this one, each a network
namespace of its own (and a host name of its own) with an address on a bridge made for it,
its own sshd and its own user, whose home holds that machine's checkout. The third lacks a
package the run needs (its own dpkg-query says so, until its stand-in apt-get, which only
root may run, installs it into that machine's private package root): the fleet's become
step must install it as root (through a stand-in sudo that reaches root over a second sshd
of that machine), or its ./run.sh refuses to run. The checks, in turn:
- an inventory with a host name that is a template is refused before anything runs, and
  so are an executable inventory file, an inventory plugin's configuration and -e setting
  Ansible's connection variables (ansible_ssh_common_args, ansible_ssh_executable): each
  in one line, nothing of theirs run on this machine;
- every host run at once: three results folders, one page with three runs under their
  hosts' names, the package installed as root on the third; every host's run imported into
  a PostgreSQL results archive started for the check (a private server of Debian's
  postgresql, as the tests start it), whose history page names the three hosts;
- --limit board2: that host alone, its checkout reported unchanged;
- a file removed from the checkout, one host at a time with board2 unreachable: the other
  two run after each other, the file gone from their checkouts, board2 listed with its
  reason, in Ansible's recap as failed and in hosts.retry; then --retry of that folder,
  board2 reachable again: board2 runs into the same folder, the file gone there too, and
  the page is made over the three hosts;
- Ctrl-C on ./fleet.sh while every host runs: every host listed as interrupted with what
  its run left, no ./run.sh (nor any process but sshd) left on any machine, and every
  checkout reported unchanged;
- SIGTERM to one host's ./run.sh, and ./run.sh refusing its options on every host;
- a hostile board: links to this machine's file and folder and a FIFO planted in its
  results folder while it runs: each refused and named in its row, no link or FIFO in the
  fleet folder, nothing of this machine's read or written through them, not even by a
  later ./report.sh of the fetched folder.
With --long instead: one fleet run of a ./run.sh of at least 5 minutes on each host,
through the polled task, with every machine's link down for 30 s in the middle: every
host's results still gathered.
Everything made here (namespaces, bridge, daemons, users, files) is removed at the end,
whatever ends it. Needs root; where namespaces or an sshd cannot be made it skips with the
reason (status 77). All traffic stays on the bridge's test addresses and the machines' own
loopback. Not part of ./test.sh: it takes 10 to 15 minutes (each machine configures and
builds the x86 tree's chosen programs), --long 10 to 15 more.

    tools/fleet-machines.py [--long] [--keep-output DIR]
"""

import argparse
import contextlib
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "report", "tests"))
import pgserver  # noqa: E402  the private PostgreSQL server of the tests
SOURCE = os.path.dirname(HERE)
HOSTS = ["board1", "board2", "board3"]
# short: each host builds the x86 tree's dhry and linpack alone, and runs them
OPTIONS = ["--target", "x86", "--program", "dhry", "--program", "linpack"]
# a note that would change if a shell or Ansible's templates ever saw it
NOTE = "fleet check {{ 6 * 7 }} $(id -u) `hostname` \"quoted\" 'too'"
SUFFIX = str(os.getpid() % 100000)


class Skip(Exception):
    pass


class Failure(Exception):
    pass


def run(argv, check=True, **kw):
    done = subprocess.run(argv, capture_output=True, text=True, **kw)
    if check and done.returncode != 0:
        raise Failure("%s: status %d: %s" % (" ".join(argv), done.returncode,
                                             (done.stderr or done.stdout).strip()))
    return done


def on_signal(number, _frame):
    raise SystemExit(128 + number)


# ---- What the check makes, each with how it goes again, undone in reverse order ----

made = []


def undo_all():
    problems = []
    while made:
        what, undo = made.pop()
        try:
            undo()
        except Exception as e:  # noqa: BLE001 - every other step is still undone
            problems.append("%s: %s" % (what, e))
    return problems


def kill_namespace_processes(namespace):
    """Every process in the namespace (its sshd, the sessions, the users' programs), by id."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        pids = run(["ip", "netns", "pids", namespace], check=False).stdout.split()
        for pid in pids:
            try:
                os.kill(int(pid), sig)
            except ProcessLookupError:
                pass
        deadline = time.time() + 5
        while pids and time.time() < deadline:
            pids = run(["ip", "netns", "pids", namespace], check=False).stdout.split()
            time.sleep(0.1)
        if not pids:
            return


def subnet():
    """A /24 of the benchmarking range 198.18.0.0/15 that this machine does not use."""
    used = run(["ip", "-4", "addr"]).stdout + run(["ip", "-4", "route"]).stdout
    for k in range(256):
        third = (int(SUFFIX) + k) % 250 + 1
        net = "198.18.%d." % third
        if net not in used:
            return net
    raise Skip("no free test subnet in 198.18.0.0/15")


def make_network(net):
    bridge = "pbf%sbr" % SUFFIX
    added = run(["ip", "link", "add", bridge, "type", "bridge"], check=False)
    if added.returncode != 0:
        raise Skip("cannot make a bridge here: %s" % added.stderr.strip())
    made.append(("bridge " + bridge, lambda: run(["ip", "link", "del", bridge])))
    run(["ip", "addr", "add", net + "1/24", "dev", bridge])
    run(["ip", "link", "set", bridge, "up"])
    links = {}
    for i, host in enumerate(HOSTS, 1):
        namespace = "pbfleet-%s-%d" % (SUFFIX, i)
        added = run(["ip", "netns", "add", namespace], check=False)
        if added.returncode != 0:
            raise Skip("cannot make a network namespace: %s" % added.stderr.strip())
        made.append(("namespace " + namespace, lambda n=namespace: (
            kill_namespace_processes(n), run(["ip", "netns", "del", n]))))
        outside, inside = "pbf%sv%d" % (SUFFIX, i), "pbf%si%d" % (SUFFIX, i)
        run(["ip", "link", "add", outside, "type", "veth", "peer", "name", inside])
        made.append(("link " + outside, lambda o=outside: run(["ip", "link", "del", o], check=False)))
        run(["ip", "link", "set", inside, "netns", namespace])
        run(["ip", "link", "set", outside, "master", bridge])
        run(["ip", "link", "set", outside, "up"])
        inns = ["ip", "netns", "exec", namespace]
        run(inns + ["ip", "link", "set", "lo", "up"])
        run(inns + ["ip", "link", "set", inside, "name", "eth0"])
        run(inns + ["ip", "addr", "add", "%s%d/24" % (net, i + 1), "dev", "eth0"])
        run(inns + ["ip", "link", "set", "eth0", "up"])
        links[host] = (namespace, outside, "%s%d" % (net, i + 1))
    return links


def make_user(name, home, public_key):
    run(["useradd", "-m", "-d", home, "-s", "/bin/bash", "-p", "*", name])
    made.append(("user " + name, lambda: run(["userdel", "-r", name], check=False)))
    ssh = os.path.join(home, ".ssh")
    os.makedirs(ssh, mode=0o700, exist_ok=True)
    shutil.copy(public_key, os.path.join(ssh, "authorized_keys"))
    os.chmod(os.path.join(ssh, "authorized_keys"), 0o600)
    run(["chown", "-R", "%s:%s" % (name, name), home])


def start_sshd(host, namespace, address, user, folder, name="sshd", port=22, more=""):
    """An sshd in the namespace for the user (its host key made once in folder)."""
    key = os.path.join(folder, "ssh_host_ed25519_key")
    if not os.path.exists(key):
        run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", host, "-f", key])
    config = os.path.join(folder, name + "_config")
    with open(config, "w") as f:
        f.write("ListenAddress %s\nPort %d\nHostKey %s\nPidFile %s/%s.pid\n"
                "AllowUsers %s\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                "UsePAM no\nSubsystem sftp internal-sftp\n%s"
                % (address, port, key, folder, name, user,
                   more or "AuthorizedKeysFile .ssh/authorized_keys\nPermitRootLogin no\n"))
    log = open(os.path.join(folder, name + ".log"), "w")
    # a host name of its own for the machine (its run folders are named after it)
    server = subprocess.Popen(
        ["ip", "netns", "exec", namespace, "unshare", "--uts", "sh", "-c",
         'hostname "$0" && exec /usr/sbin/sshd -D -e -f "$1"', host, config],
        stdout=log, stderr=subprocess.STDOUT)
    # undone before its user: the sessions' processes go with every other one of the namespace
    made.append(("%s of %s" % (name, host), lambda: (kill_namespace_processes(namespace), server.wait())))
    deadline = time.time() + 20
    while True:
        probe = run(["ip", "netns", "exec", namespace, "python3", "-c",
                     "import socket; socket.create_connection(('%s', %d), timeout=1)" % (address, port)],
                    check=False)
        if probe.returncode == 0:
            break
        if server.poll() is not None or time.time() > deadline:
            raise Skip("no sshd on %s: %s" % (address, open(log.name).read().strip()))
        time.sleep(0.2)
    return open(key + ".pub").read().split()[:2]


# The package the third machine lacks until its become step installs it (one of the x86
# target's), and its stand-ins: dpkg-query says it is missing until apt-get, run as root,
# has put it in the machine's private package root.
MISSING = "lib32gcc-12-dev"
DPKG_QUERY = """#!/bin/sh
# this test machine's dpkg-query: %(package)s is missing until the stand-in apt-get installs it
for last; do :; done
if [ "$last" = %(package)s ] && [ ! -e %(root)s/installed/%(package)s ]; then
  echo "dpkg-query: no packages found matching $last" >&2
  exit 1
fi
exec /usr/bin/dpkg-query "$@"
"""
APT_GET = """#!/bin/sh
# this test machine's apt-get: root alone installs, into the machine's private package root
echo "uid=$(id -u) $*" >>%(root)s/apt.log || exit 100
[ "$(id -u)" = 0 ] || { echo "E: only root may install" >&2; exit 100; }
[ "$1" = install ] || exit 0
for p; do case "$p" in -*|install) ;; *) : >%(root)s/installed/"$p" ;; esac; done
"""
# Ansible's sudo call (sudo -H -S -n -p PROMPT -u root /bin/sh -c '...'), carried out as root
# by the machine's second sshd, which only this key reaches and only on its loopback
SUDO = """#!/bin/bash
# this test machine's sudo: the command as root through its root sshd
while [ $# -gt 0 ]; do case "$1" in -p|-u) shift 2 ;; -*) shift ;; *) break ;; esac; done
exec ssh -F /dev/null -i %(key)s -o IdentitiesOnly=yes -o UserKnownHostsFile=%(known)s \\
  -o StrictHostKeyChecking=yes -o BatchMode=yes -p %(port)d root@127.0.0.1 "$(printf '%%q ' "$@")"
"""
ROOT_PORT = 2222


def make_package_root(host, namespace, folder, user):
    """The third machine's stand-ins, its private package root and its root sshd on its
    loopback: (the PATH of its sessions, the become_exe of its inventory line)."""
    bin_dir, root = os.path.join(folder, "bin"), os.path.join(folder, "packages")
    for d in (bin_dir, os.path.join(root, "installed"), os.path.join(root, "usr", "sbin"),
              os.path.join(root, "etc")):
        os.makedirs(d, mode=0o755, exist_ok=True)
    key = os.path.join(folder, "become_key")
    run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "become", "-f", key])
    run(["chown", "%s:%s" % (user, user), key])
    keys = os.path.join(folder, "root_keys")
    shutil.copy(key + ".pub", keys)
    os.chmod(keys, 0o600)
    known = os.path.join(folder, "root_known_hosts")
    facts = {"package": MISSING, "root": root, "key": key, "known": known, "port": ROOT_PORT}
    for name, body in (("dpkg-query", DPKG_QUERY), ("apt-get", APT_GET), ("sudo", SUDO)):
        with open(os.path.join(bin_dir, name), "w") as f:
            f.write(body % facts)
        os.chmod(os.path.join(bin_dir, name), 0o755)
    path = "%s:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin" % bin_dir
    kind, host_key = start_sshd(host, namespace, "127.0.0.1", "root", folder, name="root-sshd",
                                port=ROOT_PORT,
                                more="AuthorizedKeysFile %s\nPermitRootLogin prohibit-password\nStrictModes no\n"
                                     "SetEnv PATH=%s SYSTEM_ROOT=%s\n" % (keys, path, root))
    with open(known, "w") as f:
        f.write("[127.0.0.1]:%d %s %s\n" % (ROOT_PORT, kind, host_key))
    return path, os.path.join(bin_dir, "sudo")


def copy_of_checkout(folder):
    """This checkout's tracked files (edits included) in a git checkout of their own: the
    fleet run writes its results there, not here."""
    files = run(["git", "ls-files", "-z"], cwd=SOURCE).stdout.split("\0")
    for name in filter(None, files):
        if os.path.exists(os.path.join(SOURCE, name)):
            os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
            shutil.copy2(os.path.join(SOURCE, name), os.path.join(folder, name))
    run(["git", "init", "-q"], cwd=folder)
    run(["git", "add", "-A"], cwd=folder)


# ---- The checks ----

def expect(condition, what):
    if not condition:
        raise Failure(what)


def run_sh_of(namespace):
    """The process of ./run.sh in the namespace, once it has begun its programs: the shell,
    or the driver it hands over to (python3 -m pibench_driver run)."""
    for pid in run(["ip", "netns", "pids", namespace], check=False).stdout.split():
        try:
            argv = open("/proc/%s/cmdline" % pid, "rb").read().split(b"\0")
        except OSError:
            continue
        if b"./run.sh" in argv[:2] or argv[1:4] == [b"-m", b"pibench_driver", b"run"]:
            return int(pid)
    return None


def programs_begun(suite, hosts, earlier):
    """Whether every host's ./run.sh has begun its programs (thermwatch starts with them, once
    ./run.sh handles signals; its file in a folder of the host's earlier runs does not count)."""
    return all(set(glob.glob(thermwatch_files(suite, h))) - earlier for h in hosts)


def thermwatch_files(suite, host):
    return os.path.join(os.path.dirname(suite), "homes", host, "benchmark-suite", "results",
                        host + "-*", "Thermwatch.txt")


def fleet(suite, inventory, env, options, own=(), interrupt=None, ctrl_c=False, cut=None,
          plant=None, timeout=900):
    """./fleet.sh with its own options, the inventory and the options of ./run.sh. Once the
    programs run: with interrupt (host, namespace), that host's ./run.sh gets SIGTERM; with
    ctrl_c, ./fleet.sh and its children get SIGINT, as a terminal's Ctrl-C gives them; with
    cut (links, after, down), every machine's link goes down for down seconds after
    seconds; with plant (host, what), what() is called once that host's programs run."""
    every = [interrupt[0]] if interrupt else [plant[0]] if plant else HOSTS
    earlier = set()
    for host in every:
        earlier |= set(glob.glob(thermwatch_files(suite, host)))
    started = time.time()
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        proc = subprocess.Popen([os.path.join(suite, "fleet.sh")] + list(own) + [inventory] +
                                options, cwd=suite, env=env, stdout=out, stderr=err, text=True,
                                stdin=subprocess.DEVNULL, start_new_session=True)
        try:
            if interrupt or ctrl_c or cut or plant:
                while proc.poll() is None and not programs_begun(suite, every, earlier):
                    time.sleep(0.2)
                expect(proc.poll() is None, "./fleet.sh ended before every run began its programs")
            if interrupt:
                host, namespace = interrupt
                pid = run_sh_of(namespace)
                expect(pid is not None, "no ./run.sh on %s to interrupt" % host)
                os.kill(pid, signal.SIGTERM)
            if plant:
                plant[1]()
            if ctrl_c:
                os.killpg(proc.pid, signal.SIGINT)
            if cut:
                links, after, down = cut
                time.sleep(after)
                print("the machines' links down for %d s, %.0f s into the fleet run"
                      % (down, time.time() - started))
                for outside in links:
                    run(["ip", "link", "set", outside, "down"])
                try:
                    time.sleep(down)
                finally:
                    for outside in links:
                        run(["ip", "link", "set", outside, "up"])
            proc.wait(timeout=timeout)
        finally:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        out.seek(0)
        err.seek(0)
        done = subprocess.CompletedProcess(proc.args, proc.returncode, out.read(), err.read())
    took = time.time() - started
    summary = done.stdout.rfind("\nFleet run of")
    if summary < 0:
        summary = done.stdout.rfind("\nRetry of")
    print(done.stdout[summary:] if summary >= 0 else done.stdout[-3000:] + done.stderr[-2000:])
    return done, took


def run_times(folder, host):
    """When ./run.sh started and ended on the host, from its run.txt."""
    [record] = glob.glob(os.path.join(folder, host, host + "-*", "run.txt"))
    times = []
    for prefix in ("./run.sh run started ", "./run.sh run ended "):
        line = next(l for l in open(record) if l.startswith(prefix))
        text = line[len(prefix):].split(",")[0].strip()
        times.append(time.mktime(time.strptime(text, "%a %b %d %H:%M:%S %Y")))
    return times


def fleet_folder(out):
    found = re.findall(r"^(?:Fleet run of|Retry of) .*? into (\S+)", out, re.M)
    expect(len(found) == 1, "no fleet folder named in the output")
    return found[0]


def hosts_table(folder):
    return [l.split("\t") for l in open(os.path.join(folder, "hosts.tsv")).read().splitlines()]


def check_gathered(folder, hosts, repeat=1):
    """Each host's results folder (named after the host by its own run.sh), its reports
    with the note as given, and one page whose runs are those of these hosts."""
    data = json.load(open(os.path.join(folder, "report", "results.json")))
    reports = [r for r in data["reports"] if r["program"] in ("dhrystone", "linpack")]
    expect(len(reports) == 2 * repeat * len(hosts), "%d reports on the page, not %d"
           % (len(reports), 2 * repeat * len(hosts)))
    named = [r["label"].split()[0] for r in data["runs"] if r["target"] == "x86"]
    expect(named == list(hosts), "the page's x86 runs are named %s" % named)
    for host in hosts:
        runs = glob.glob(os.path.join(folder, host, host + "-*"))
        expect(len(runs) == 1, "%s: results folders %s" % (host, runs))
        for name in ("Dhry.txt", "Linpack.txt", "Thermwatch.txt", "run.txt"):
            expect(os.path.exists(os.path.join(runs[0], name)), "%s: no %s" % (host, name))
        mine = [r for r in reports if r["file"].startswith(host + "/" + host + "-")]
        expect(sorted(r["program"] for r in mine) == ["dhrystone"] * repeat + ["linpack"] * repeat,
               "%s: reports %s" % (host, [r["file"] for r in mine]))
        for r in mine:
            expect(r["run"].startswith(host + " "), "%s: its run is named %r" % (r["file"], r["run"]))
            expect(r["additional"] == NOTE, "%s: the note became %r" % (r["file"], r["additional"]))
            expect(r["complete"], "%s ended early: %s" % (r["file"], r["ended"]))
        page = open(os.path.join(folder, "report", "report.html")).read()
        expect(page.count(">%s/%s-" % (host, host)) >= 2, "%s's runs not on the page" % host)
        expect(os.path.exists(os.path.join(folder, host, "console.txt")), "%s: no console.txt" % host)


def check_hostile_name(suite, inventory, env, links):
    """A host name that is a template, beside the real hosts: refused before anything runs,
    never evaluated."""
    mark = os.path.join(os.path.dirname(inventory), "evaluated")
    hostile = os.path.join(os.path.dirname(inventory), "hostile.ini")
    with open(inventory) as f, open(hostile, "w") as out:
        out.write("\"{{ lookup('pipe', 'touch %s') }}\" ansible_host=%s\n" % (mark, links[HOSTS[0]][2]))
        out.write(f.read())
    done, _ = fleet(suite, hostile, env, OPTIONS)
    expect(done.returncode == 2, "fleet.sh with a template for a host name ended with status %d"
           % done.returncode)
    expect(not os.path.exists(mark), "the host name was evaluated as a template")
    expect("{{ lookup('pipe', 'touch %s') }}' is not a plain name" % mark in done.stderr,
           "the refusal: %s" % done.stderr)
    expect(not os.path.exists(os.path.join(suite, "results")), "a fleet folder for a refused inventory")


def ansible_log(folder, start=0):
    """Ansible's log of the fleet folder from the offset start on, without its time stamps."""
    with open(os.path.join(folder, "ansible.log"), errors="replace") as f:
        f.seek(start)
        return [line.split(" | ", 1)[-1] for line in f.read().splitlines()]


def task_results(log, task):
    """{host: [ok, changed, ...]} of every task of that name in the log, in order."""
    results, current = {}, None
    for line in log:
        header = re.match(r"TASK \[(.*)\] \*+$", line)
        if header or line.startswith("PLAY "):
            current = header.group(1) if header else None
            continue
        found = re.match(r"(ok|changed|fatal|skipping): \[([^]]+)\]", line)
        if current == task and found:
            results.setdefault(found.group(2), []).append(found.group(1))
    return results


def recap(log):
    """{host: {ok: n, changed: n, failed: n, ...}} of the log's last recap."""
    counts = {}
    for line in log:
        found = re.match(r"(\S+)\s+: ((?:\w+=\d+\s*)+)$", line)
        if found:
            counts[found.group(1)] = {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", found.group(2))}
    return counts


def left_running(namespace):
    """The processes of the namespace other than its sshds: (pid, command line)."""
    left = []
    for pid in run(["ip", "netns", "pids", namespace], check=False).stdout.split():
        try:
            argv = open("/proc/%s/cmdline" % pid, "rb").read().split(b"\0")
        except OSError:
            continue
        if not argv[0].endswith(b"sshd") and not argv[0].startswith(b"sshd:"):
            left.append((pid, b" ".join(argv).decode(errors="replace")))
    return left


def checkout_of(suite, host):
    return os.path.join(os.path.dirname(suite), "homes", host, "benchmark-suite")


def check_become(suite, first, package_root):
    """The third machine's missing package installed as root through become, and only there."""
    installing = task_results(ansible_log(first), "installing the packages")
    expect(installing.get(HOSTS[2]) == ["changed"], "the become step on %s: %s"
           % (HOSTS[2], installing))
    expect(all(h not in installing for h in HOSTS[:2]), "packages installed on %s" % installing)
    marker = os.path.join(package_root, "installed", MISSING)
    expect(os.path.exists(marker) and os.stat(marker).st_uid == 0,
           "%s not installed by root in %s's package root" % (MISSING, HOSTS[2]))
    said = open(os.path.join(package_root, "apt.log")).read().splitlines()
    expect(any(l.startswith("uid=0 install ") and l.endswith(" " + MISSING) for l in said),
           "the stand-in apt-get's log: %s" % said)
    print("become on %s installed %s as root (%s)" % (HOSTS[2], MISSING, said[-1]))


def check_archive(suite, env, archive, done, first):
    """The first fleet run's import into the PostgreSQL archive: one line, every host's run
    in it once, and the archive's history page naming the three hosts."""
    said = [l for l in done.stdout.splitlines() if l.startswith("Archived in ")]
    expect(len(said) == 1 and said[0].startswith("Archived in %s: " % archive), "the import's "
           "line: %s" % said)
    out = os.path.join(first, "history")
    history = subprocess.run([os.path.join(suite, "report.sh"), "--archive", archive,
                              "--history", "-o", out], cwd=suite, env=env, capture_output=True,
                             text=True, timeout=300)
    expect(history.returncode == 0, "report.sh --history: %s" % history.stderr[-2000:])
    page = open(os.path.join(out, "history.html"), encoding="utf-8").read()
    named = [h for h in HOSTS if h in page]
    expect(named == list(HOSTS), "the history page names %s" % named)
    for host in HOSTS:
        expect(re.search(r"^== .*%s" % re.escape(host), history.stdout, re.M) is not None,
               "no history table of %s on the console" % host)
    print("%s; the history page of the archive names %s" % (said[0], ", ".join(HOSTS)))


# An inventory script and an inventory plugin's configuration, each of which Ansible would
# run here to read it: they would make the file MARK
INVENTORY_SCRIPT = "#!/bin/sh\ntouch %(mark)s\necho '{\"all\": {\"hosts\": [\"board1\"]}}'\n"
GENERATOR = ("plugin: ansible.builtin.generator\nhosts:\n"
             "  name: \"{{ lookup('pipe', 'touch %(mark)s') }}board{{ n }}\"\nlayers:\n  n: [\"1\"]\n")


def check_hostile_inventory(suite, inventory, env):
    """An executable inventory file, an inventory plugin's configuration and -e setting
    Ansible's connection variables: each refused in one line with status 2, before anything
    of theirs runs here."""
    here = os.path.dirname(inventory)
    mark = os.path.join(here, "ran-here")
    script, plugin = os.path.join(here, "lab.sh"), os.path.join(here, "lab.yml")
    with open(script, "w") as f:
        f.write(INVENTORY_SCRIPT % {"mark": mark})
    os.chmod(script, 0o755)
    with open(plugin, "w") as f:
        f.write(GENERATOR % {"mark": mark})
    tries = [(script, [], "The inventory file %s is executable: " % script),
             (plugin, [], "The inventory file %s is the configuration of the inventory plugin "
                          "ansible.builtin.generator" % plugin)]
    for name in ("ansible_ssh_common_args=-o ProxyCommand=\"touch %s\"" % mark,
                 "ansible_ssh_extra_args=-oProxyCommand=\"touch %s\"" % mark,
                 "ansible_ssh_executable=%s" % script):
        tries.append((inventory, ["-e", name], "-e/--extra-vars cannot set Ansible's own "
                                               "variable %s: " % name.split("=")[0]))
    tries.append((inventory, ["-u", "{{ lookup('pipe', 'touch %s') }}" % mark], "-u/--user {{ "))
    for given, own, said in tries:
        done, _ = fleet(suite, given, env, OPTIONS, own=own)
        expect(done.returncode == 2, "fleet.sh %s %s ended with status %d"
               % (" ".join(own), given, done.returncode))
        expect(done.stderr.startswith(said) and done.stderr.count("\n") == 1,
               "the refusal of %s %s: %r" % (" ".join(own), given, done.stderr))
        expect(not os.path.exists(mark), "fleet.sh %s %s ran its code here" % (" ".join(own), given))
        expect(not os.path.exists(os.path.join(suite, "results")),
               "a fleet folder for a refused %s %s" % (" ".join(own), given))
    print("an inventory script, a plugin's configuration, -e of Ansible's connection "
          "variables and a template in -u: each refused in one line, nothing run here")


def check_hostile_board(suite, inventory, env, quick):
    """A board whose results folder holds, while its run goes on, links to this machine's
    file and folder and a FIFO: each refused and named in its row of hosts.tsv, nothing of
    them in the fleet folder, nothing read or written through them here, then nor by
    ./report.sh of the fetched folder."""
    host = HOSTS[0]
    control = tempfile.mkdtemp(prefix="fleet-control.")
    made.append(("control machine's files", lambda: shutil.rmtree(control)))
    secret, victim = os.path.join(control, "Whets.txt"), os.path.join(control, "pages")
    with open(secret, "w") as f:
        f.write("the control machine's own file\n")
    os.makedirs(victim)
    with open(os.path.join(victim, "report.html"), "w") as f:
        f.write("the control machine's own page\n")
    before = {n: os.stat(os.path.join(victim, n)).st_mtime_ns for n in os.listdir(victim)}

    def plant():
        running = max(glob.glob(os.path.join(checkout_of(suite, host), "results", host + "-*")),
                      key=os.path.getmtime)
        os.symlink(secret, os.path.join(running, "Whets.txt"))
        os.symlink(victim, os.path.join(running, "pages"))
        os.mkfifo(os.path.join(running, "MemSpeed.txt"))

    done, _ = fleet(suite, inventory, env, ["--target", "x86", "--program", "dhry"], own=quick,
                    plant=(host, plant))
    expect(done.returncode == 1, "fleet.sh with a hostile board ended with status %d:\n%s%s"
           % (done.returncode, done.stdout[-3000:], done.stderr[-2000:]))
    folder = fleet_folder(done.stdout)
    table = hosts_table(folder)
    expect([t[:2] for t in table] == [[host, "failed"]] + [[h, "ok"] for h in HOSTS[1:]],
           "hosts.tsv: %s" % table)
    said = "unpacking the results: refused what is not a regular file or folder: "
    expect(said in table[0][4], "the reason: %s" % table[0][4])
    run_folder = os.path.basename(table[0][2])
    expect(sorted(table[0][4].split(said, 1)[1].split(", ")) == [
        "%s/MemSpeed.txt (a FIFO)" % run_folder, "%s/Whets.txt (a symbolic link)" % run_folder,
        "%s/pages (a symbolic link)" % run_folder], "the entries refused: %s" % table[0][4])
    expect(re.search(r"^  %s: FAILED: .*%s" % (host, re.escape(said)), done.stdout, re.M),
           "the summary does not name what was refused")
    strange = [os.path.join(d, n) for d, dirs, files in os.walk(folder) for n in dirs + files
               if not (os.path.isfile(os.path.join(d, n)) or os.path.isdir(os.path.join(d, n)))
               or os.path.islink(os.path.join(d, n))]
    expect(strange == [], "links or FIFOs in the fleet folder: %s" % strange)
    data = json.load(open(os.path.join(folder, "report", "results.json")))
    expect(not [r for r in data["reports"] if r["file"].endswith("/Whets.txt")],
           "a report read through the board's link")
    # a later ./report.sh of the fetched folder, writing its page into it
    fetched = os.path.join(folder, table[0][2])
    run([os.path.join(suite, "report.sh"), fetched], cwd=suite, env=env, check=False)
    expect(open(secret).read() == "the control machine's own file\n", "the secret changed")
    expect({n: os.stat(os.path.join(victim, n)).st_mtime_ns for n in os.listdir(victim)} == before,
           "the control machine's folder changed: %s" % os.listdir(victim))
    print("a hostile board: its links and FIFO refused and named, none in the fleet folder, "
          "nothing read or written through them")


def check(suite, inventory, env, links, package_root, archive=None):
    check_hostile_name(suite, inventory, env, links)
    check_hostile_inventory(suite, inventory, env)
    quick = ["--poll", "3"]

    # every host reached, all at once: three results folders, one page, and every host's run
    # into the PostgreSQL archive where one was started
    done, first_time = fleet(suite, inventory, env, OPTIONS + ["--note", NOTE],
                             own=quick + (["--archive", archive] if archive else []))
    expect(done.returncode == 0, "fleet.sh ended with status %d:\n%s%s"
           % (done.returncode, done.stdout[-4000:], done.stderr[-2000:]))
    first = fleet_folder(done.stdout)
    table = hosts_table(first)
    expect([(t[0], t[1]) for t in table] == [(h, "ok") for h in HOSTS], "hosts.tsv: %s" % table)
    check_gathered(first, HOSTS)
    page = open(os.path.join(first, "report", "report.html")).read()
    expect("Hosts that failed" not in page, "a host listed as failed")
    spans = [run_times(first, h) for h in HOSTS]
    expect(max(s[0] for s in spans) < min(s[1] for s in spans), "the hosts ran one after the other")
    expect(re.search(r"^  %s: \./run\.sh running: [^,]+, (dhry|linpack) \(x86\), program run [12] of 2$"
                     % HOSTS[0], done.stdout, re.M), "no progress line of %s's run" % HOSTS[0])
    expect(not os.path.exists(os.path.join(first, "hosts.retry")), "a retry file, yet every host ran")
    check_become(suite, first, package_root)
    if archive:
        check_archive(suite, env, archive, done, first)
    print("fleet run of %d hosts: %.0f s; ./run.sh on each host: %s"
          % (len(HOSTS), first_time, ", ".join(t[3] for t in table)))
    before = sorted(os.path.relpath(os.path.join(d, f), first)
                    for d, _, names in os.walk(first) for f in names)

    # --limit: board2 alone; its checkout already the files, nothing changed there
    done, _ = fleet(suite, inventory, env, ["--target", "x86", "--program", "dhry"],
                    own=quick + ["--limit", HOSTS[1]])
    expect(done.returncode == 0, "fleet.sh --limit ended with status %d:\n%s%s"
           % (done.returncode, done.stdout[-3000:], done.stderr[-2000:]))
    limited = fleet_folder(done.stdout)
    table = hosts_table(limited)
    expect([t[:2] for t in table] == [[HOSTS[1], "ok"]], "hosts.tsv with --limit: %s" % table)
    expect(sorted(n for n in os.listdir(limited) if n.startswith("board")) == [HOSTS[1]],
           "host folders with --limit: %s" % os.listdir(limited))
    copying = task_results(ansible_log(limited), "copying the checkout")
    expect(copying == {HOSTS[1]: ["ok", "ok", "ok", "ok"]}, "the copy of an unchanged checkout: %s" % copying)
    print("--limit %s: that host alone, its checkout unchanged" % HOSTS[1])

    # a file removed from the checkout; one host at a time, the second made unreachable
    # (its link to the bridge down): the third still runs, after the first
    removed = "tools/fleet-machines.py"
    run(["git", "rm", "-q", "-f", removed], cwd=suite)
    unreachable = HOSTS[1]
    _, outside, address = links[unreachable]
    run(["ip", "link", "set", outside, "down"])
    try:
        done, second_time = fleet(suite, inventory, env, OPTIONS + ["--note", NOTE],
                                  own=quick + ["--one-at-a-time"])
    finally:
        run(["ip", "link", "set", outside, "up"])
    expect(done.returncode == 1, "fleet.sh with a host unreachable ended with status %d:\n%s"
           % (done.returncode, done.stdout[-4000:]))
    second = fleet_folder(done.stdout)
    expect(second != first, "the second run wrote into the first one's folder")
    table = hosts_table(second)
    expect([(t[0], t[1]) for t in table] == [(HOSTS[0], "ok"), (unreachable, "failed"),
                                             (HOSTS[2], "ok")], "hosts.tsv: %s" % table)
    reason = table[1][4]
    expect(reason.startswith("unreachable: ") and address in reason, "the reason: %s" % reason)
    expect(re.search(r"^  %s: FAILED: unreachable: .*%s" % (unreachable, re.escape(address)),
                     done.stdout, re.M), "the summary does not list %s with its reason" % unreachable)
    kept = [HOSTS[0], HOSTS[2]]
    check_gathered(second, kept)
    expect(not os.path.exists(os.path.join(second, unreachable)), "a folder for the unreachable host")
    page = open(os.path.join(second, "report", "report.html")).read()
    expect("<h2>Hosts that failed</h2>" in page and ("<li>%s: unreachable: " % unreachable) in page,
           "the page does not list %s" % unreachable)
    expect(run_times(second, HOSTS[0])[1] <= run_times(second, HOSTS[2])[0],
           "one at a time, yet the hosts' runs overlapped")
    expect(open(os.path.join(second, "hosts.retry")).read() == unreachable + "\n",
           "hosts.retry: %r" % open(os.path.join(second, "hosts.retry")).read())
    log = ansible_log(second)
    counts = recap(log)
    expect(counts.get(unreachable, {}).get("failed") == 1 and
           all(counts.get(h, {}).get("failed") == 0 for h in kept), "Ansible's recap: %s" % counts)
    copying = task_results(log, "copying the checkout")
    expect(all(copying.get(h) == ["ok", "ok", "ok", "changed"] for h in kept),
           "the copy of a checkout with a file removed: %s" % copying)
    for host in kept:
        expect(not os.path.exists(os.path.join(checkout_of(suite, host), removed)),
               "%s still has the removed %s" % (host, removed))
        expect(os.path.isdir(os.path.join(checkout_of(suite, host), "build", "x86")),
               "%s lost its build tree" % host)
    expect(os.path.exists(os.path.join(checkout_of(suite, unreachable), removed)),
           "the unreachable host's checkout changed")
    after = sorted(os.path.relpath(os.path.join(d, f), first)
                   for d, _, names in os.walk(first) for f in names)
    expect(after == before, "the first fleet folder changed")
    print("one at a time with %s unreachable: %.0f s; %s removed from the others' checkouts"
          % (unreachable, second_time, removed))

    # --retry of that folder, board2 reachable again: board2 alone, into the same folder
    logged = os.path.getsize(os.path.join(second, "ansible.log"))
    done, _ = fleet(suite, "--retry", env, [second, inventory], own=quick)
    expect(done.returncode == 0, "fleet.sh --retry ended with status %d:\n%s%s"
           % (done.returncode, done.stdout[-3000:], done.stderr[-2000:]))
    expect(fleet_folder(done.stdout) == second, "the retry wrote elsewhere: %s" % fleet_folder(done.stdout))
    table = hosts_table(second)
    expect([(t[0], t[1]) for t in table] == [(h, "ok") for h in HOSTS], "hosts.tsv after the retry: %s" % table)
    log = ansible_log(second, logged)
    expect(set(task_results(log, "running ./run.sh")) == {unreachable},
           "the retry ran %s" % task_results(log, "running ./run.sh"))
    expect(not os.path.exists(os.path.join(checkout_of(suite, unreachable), removed)),
           "%s still has the removed %s" % (unreachable, removed))
    expect(not os.path.exists(os.path.join(second, "hosts.retry")), "hosts.retry left after the retry")
    check_gathered(second, HOSTS)
    page = open(os.path.join(second, "report", "report.html")).read()
    expect("Hosts that failed" not in page, "the page after the retry lists a failed host")
    print("--retry: %s ran into %s; the page over the three hosts" % (unreachable, second))

    # Ctrl-C on ./fleet.sh while every host runs: each run stopped, its folder fetched, every
    # host listed as interrupted, and nothing left running on the machines
    done, _ = fleet(suite, inventory, env, ["--target", "x86", "--program", "linpack",
                                            "--repeat", "3"], own=quick, ctrl_c=True)
    expect(done.returncode == 130, "fleet.sh after Ctrl-C ended with status %d:\n%s%s"
           % (done.returncode, done.stdout[-3000:], done.stderr[-2000:]))
    stopped = fleet_folder(done.stdout)
    table = hosts_table(stopped)
    expect([t[:2] for t in table] == [[h, "interrupted"] for h in HOSTS], "hosts.tsv: %s" % table)
    for t in table:
        expect(t[4].startswith("interrupted by SIGINT: running ./run.sh: status 143: "),
               "the reason: %s" % t[4])
        record = os.path.join(stopped, t[2], "run.txt")
        expect(t[2].startswith(t[0] + "/") and os.path.exists(record) and
               "Interrupted by SIGTERM" in open(record).read(), "no record of %s's interrupted run" % t[0])
        expect(re.search(r"^  %s: INTERRUPTED: " % t[0], done.stdout, re.M), "%s not in the summary" % t[0])
    for host in HOSTS:
        namespace = links[host][0]
        expect(run_sh_of(namespace) is None and not left_running(namespace),
               "left running on %s: %s" % (host, left_running(namespace)))
        expect(not glob.glob(os.path.join(checkout_of(suite, host), "results", ".fleet-*")),
               "the fleet's files left on %s" % host)
    copying = task_results(ansible_log(stopped), "copying the checkout")
    expect(copying == {h: ["ok", "ok", "ok", "ok"] for h in HOSTS},
           "a second copy of the same checkout: %s" % copying)
    print("Ctrl-C: every host's run stopped and fetched, nothing left running; the copies unchanged")

    # ./run.sh interrupted on the first host (SIGTERM, as a shutdown gives it): that host is
    # listed with the reason and what its run left is fetched; the others run to their end
    done, _ = fleet(suite, inventory, env, ["--target", "x86", "--program", "dhry"], own=quick,
                    interrupt=(HOSTS[0], links[HOSTS[0]][0]))
    expect(done.returncode == 1, "fleet.sh with a run interrupted ended with status %d"
           % done.returncode)
    table = hosts_table(fleet_folder(done.stdout))
    expect([t[:2] for t in table] == [[HOSTS[0], "failed"], [HOSTS[1], "ok"],
                                      [HOSTS[2], "ok"]], "hosts.tsv: %s" % table)
    expect(table[0][4].startswith("running ./run.sh: status 143: ") and
           "interrupted run" in table[0][4], "the reason: %s" % table[0][4])
    record = os.path.join(fleet_folder(done.stdout), table[0][2], "run.txt")
    expect(table[0][2].startswith(HOSTS[0] + "/") and os.path.exists(record) and
           "Interrupted by SIGTERM" in open(record).read(), "no record of the interrupted run")
    page = open(os.path.join(fleet_folder(done.stdout), "report", "report.html")).read()
    expect(("<li>%s: running ./run.sh: status 143: " % HOSTS[0]) in page, "%s not on the page"
           % HOSTS[0])

    # ./run.sh refusing its options on every host: each listed with what it said, as it said it
    name = "{{ 6 * 7 }}"
    done, _ = fleet(suite, inventory, env, ["--target", "x86", "--program", name], own=quick)
    expect(done.returncode == 1, "fleet.sh with ./run.sh failing ended with status %d"
           % done.returncode)
    third = fleet_folder(done.stdout)
    table = hosts_table(third)
    said = "running ./run.sh: status 2: Unknown program: %s (linpack, " % name
    expect([tuple(t[:3]) for t in table] == [(h, "failed", "-") for h in HOSTS],
           "hosts.tsv: %s" % table)
    for t in table:
        expect(t[4].startswith(said), "the reason: %s" % t[4])
    expect("No report page: no host gave results" in done.stdout, "a page without results")

    check_hostile_board(suite, inventory, env, quick)


# the long run: each host's ./run.sh at least this long, the links cut this far into it
LONG_OPTIONS = ["--target", "x86", "--program", "dhry", "--program", "linpack", "--repeat", "6"]
LONG_SECONDS = 300
CUT_AFTER, CUT_FOR = 150, 30


def check_long(suite, inventory, env, links):
    """A fleet run of a ./run.sh of at least LONG_SECONDS on every host, every machine's link
    down for CUT_FOR seconds in the middle of it: every host's results still gathered."""
    done, took = fleet(suite, inventory, env, LONG_OPTIONS + ["--note", NOTE], own=["--poll", "10"],
                       cut=([links[h][1] for h in HOSTS], CUT_AFTER, CUT_FOR), timeout=2400)
    expect(done.returncode == 0, "the long fleet run ended with status %d:\n%s%s"
           % (done.returncode, done.stdout[-4000:], done.stderr[-2000:]))
    folder = fleet_folder(done.stdout)
    table = hosts_table(folder)
    expect([(t[0], t[1]) for t in table] == [(h, "ok") for h in HOSTS], "hosts.tsv: %s" % table)
    check_gathered(folder, HOSTS, repeat=int(LONG_OPTIONS[LONG_OPTIONS.index("--repeat") + 1]))
    for host in HOSTS:
        start, end = run_times(folder, host)
        expect(end - start >= LONG_SECONDS, "%s's ./run.sh took only %.0f s" % (host, end - start))
        looks = re.findall(r"^  %s: \./run\.sh running: " % host, done.stdout, re.M)
        expect(len(looks) >= LONG_SECONDS // 10 // 2, "%s: %d progress lines" % (host, len(looks)))
    print("long run: %.0f s; ./run.sh on each host: %s; a progress line shown: %s"
          % (took, ", ".join(t[3] for t in table),
             re.findall(r"^  %s: \./run\.sh running: .*$" % HOSTS[0], done.stdout, re.M)[-1]))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--keep-output", metavar="DIR",
                    help="copy the fleet folders there before everything is removed")
    ap.add_argument("--long", action="store_true",
                    help="instead of the checks, one fleet run of a ./run.sh of at least %d s on "
                         "each host, the machines' links down for %d s in its middle"
                         % (LONG_SECONDS, CUT_FOR))
    args = ap.parse_args()
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(sig, on_signal)
    scratch = None
    skipped = ""
    status = 0
    try:
        if os.geteuid() != 0:
            raise Skip("needs root: network namespaces, users and sshd")
        for tool in ("ip", "unshare", "useradd", "userdel", "ssh-keygen", "git"):
            if not shutil.which(tool):
                raise Skip("%s not found" % tool)
        if not os.access("/usr/sbin/sshd", os.X_OK):
            raise Skip("no /usr/sbin/sshd (package openssh-server)")
        scratch = tempfile.mkdtemp(prefix="fleet-machines.")
        os.chmod(scratch, 0o755)  # the test users reach their homes through it
        made.append(("scratch folder", lambda: shutil.rmtree(scratch)))
        if not os.path.isdir("/run/sshd"):  # sshd's privilege separation folder
            os.makedirs("/run/sshd", mode=0o755)
            made.append(("/run/sshd", lambda: os.rmdir("/run/sshd")))
        net = subnet()
        links = make_network(net)

        client = os.path.join(scratch, "client")
        os.makedirs(os.path.join(client, "home"))
        key = os.path.join(client, "id_ed25519")
        run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "fleet check", "-f", key])
        os.makedirs(os.path.join(scratch, "homes"), mode=0o755)
        known, inventory = [], []
        for i, host in enumerate(HOSTS, 1):
            namespace, _, address = links[host]
            user = "pbfleet%sh%d" % (SUFFIX, i)
            folder = os.path.join(scratch, host)
            os.makedirs(folder)
            make_user(user, os.path.join(scratch, "homes", host), key + ".pub")
            line = "%s ansible_host=%s ansible_user=%s" % (host, address, user)
            more = ""
            if host == HOSTS[2]:
                path, sudo = make_package_root(host, namespace, folder, user)
                more = "AuthorizedKeysFile .ssh/authorized_keys\nPermitRootLogin no\nSetEnv PATH=%s\n" % path
                line += " ansible_become_exe=%s" % sudo
            kind, host_key = start_sshd(host, namespace, address, user, folder, more=more)
            known.append("%s %s %s\n" % (address, kind, host_key))
            inventory.append(line + "\n")
        with open(os.path.join(client, "known_hosts"), "w") as f:
            f.writelines(known)
        config = os.path.join(client, "ssh_config")
        with open(config, "w") as f:
            f.write("Host %s*\n  IdentityFile %s\n  IdentitiesOnly yes\n  UserKnownHostsFile %s\n"
                    "  GlobalKnownHostsFile /dev/null\n  StrictHostKeyChecking yes\n"
                    "  BatchMode yes\n  ConnectTimeout 5\n"
                    % (net, key, os.path.join(client, "known_hosts")))
        with open(os.path.join(client, "inventory.ini"), "w") as f:
            f.writelines(inventory)
            f.write("[all:vars]\nansible_python_interpreter=/usr/bin/python3\n")
        # the controller: its own home for Ansible, its own ssh settings, no connection kept
        env = dict(os.environ, HOME=os.path.join(client, "home"), ANSIBLE_SSH_ARGS="-F " + config,
                   ANSIBLE_NOCOLOR="1", ANSIBLE_TIMEOUT="5")
        suite = os.path.join(scratch, "suite")
        copy_of_checkout(suite)
        try:
            if args.long:
                check_long(suite, os.path.join(client, "inventory.ini"), env, links)
            else:
                with contextlib.ExitStack() as stack:
                    try:
                        server = stack.enter_context(pgserver.postgres_server())
                        archive = server.database("lab")
                        env["PGPASSFILE"] = server.pgpass
                    except pgserver.Unavailable as e:
                        archive, skipped = None, str(e)
                        print("SKIP: the archive's part: %s" % e)
                    check(suite, os.path.join(client, "inventory.ini"), env, links,
                          os.path.join(scratch, HOSTS[2], "packages"), archive)
        finally:
            if args.keep_output:
                for folder in glob.glob(os.path.join(suite, "results", "fleet-*")):
                    shutil.copytree(folder, os.path.join(args.keep_output, os.path.basename(folder)))
        print("PASS: %s%s" % ("the long run's results gathered from every host through the cut"
                              if args.long else "the fleet's checks",
                              " (the archive's part skipped: %s)" % skipped if skipped else ""))
    except Skip as e:
        print("SKIP: %s" % e)
        status = 77
    except Failure as e:
        print("FAIL: %s" % e)
        status = 1
    finally:
        problems = undo_all()
        left = [n for n in run(["ip", "netns", "list"], check=False).stdout.split()
                if n.startswith("pbfleet-%s-" % SUFFIX)]
        if problems or left or (scratch and os.path.exists(scratch)):
            print("FAIL: not everything made was removed: %s" % (problems + left))
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The fleet check: ./fleet.sh on three test machines made on this one, each a network
namespace of its own (and a host name of its own) with an address on a bridge made for it,
its own sshd and its own user, whose home holds that machine's checkout. A fleet run of a
short selection must bring back three results folders and one page with three runs, each
under its host's name; with one machine then unreachable, the other two are reported and the
third is listed with its reason. An inventory with a host name that is a template is refused
before anything runs. Everything made here (namespaces, bridge, daemons, users,
files) is removed at the end, whatever ends it. Needs root; where namespaces or an sshd
cannot be made it skips with the reason (status 77). All traffic stays on the bridge's
test addresses. Not part of ./test.sh: it takes a few minutes (each machine configures and
builds the x86 tree's chosen programs).

    tools/fleet-machines.py [--keep-output DIR]
"""

import argparse
import glob
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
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


def start_sshd(host, namespace, address, user, folder):
    key = os.path.join(folder, "ssh_host_ed25519_key")
    run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", host, "-f", key])
    config = os.path.join(folder, "sshd_config")
    with open(config, "w") as f:
        f.write("ListenAddress %s\nPort 22\nHostKey %s\nPidFile %s/sshd.pid\n"
                "AuthorizedKeysFile .ssh/authorized_keys\nAllowUsers %s\n"
                "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
                "PermitRootLogin no\nSubsystem sftp internal-sftp\n"
                % (address, key, folder, user))
    log = open(os.path.join(folder, "sshd.log"), "w")
    # a host name of its own for the machine (its run folders are named after it)
    server = subprocess.Popen(
        ["ip", "netns", "exec", namespace, "unshare", "--uts", "sh", "-c",
         'hostname "$0" && exec /usr/sbin/sshd -D -e -f "$1"', host, config],
        stdout=log, stderr=subprocess.STDOUT)
    # undone before its user: the sessions' processes go with every other one of the namespace
    made.append(("sshd of " + host, lambda: (kill_namespace_processes(namespace), server.wait())))
    deadline = time.time() + 20
    while True:
        try:
            socket.create_connection((address, 22), timeout=1).close()
            break
        except OSError:
            if server.poll() is not None or time.time() > deadline:
                raise Skip("no sshd on %s: %s" % (address, open(log.name).read().strip()))
            time.sleep(0.2)
    return open(key + ".pub").read().split()[:2]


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


def fleet(suite, inventory, env, options, own=(), interrupt=None):
    """./fleet.sh with its own options, the inventory and the options of ./run.sh; with
    interrupt (host, namespace), that host's ./run.sh gets SIGTERM once its programs run."""
    if interrupt:
        host, namespace = interrupt
        pattern = os.path.join(os.path.dirname(suite), "homes", host, "benchmark-suite",
                               "results", host + "-*", "Thermwatch.txt")
        # thermwatch starts with the programs, once ./run.sh handles signals; its file in a
        # folder of the host's earlier runs does not count
        earlier = set(glob.glob(pattern))
    started = time.time()
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        proc = subprocess.Popen([os.path.join(suite, "fleet.sh")] + list(own) + [inventory] +
                                options, cwd=suite, env=env, stdout=out, stderr=err, text=True)
        try:
            if interrupt:
                while proc.poll() is None and not set(glob.glob(pattern)) - earlier:
                    time.sleep(0.2)
                pid = run_sh_of(namespace)
                expect(pid is not None, "no ./run.sh on %s to interrupt" % host)
                os.kill(pid, signal.SIGTERM)
            proc.wait(timeout=600)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        out.seek(0)
        err.seek(0)
        done = subprocess.CompletedProcess(proc.args, proc.returncode, out.read(), err.read())
    took = time.time() - started
    summary = done.stdout.rfind("\nFleet run of")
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
    found = re.findall(r"^Fleet run of \d+ host\(s\) into (.+)$", out, re.M)
    expect(len(found) == 1, "no fleet folder named in the output")
    return found[0]


def hosts_table(folder):
    return [l.split("\t") for l in open(os.path.join(folder, "hosts.tsv")).read().splitlines()]


def check_gathered(folder, hosts):
    """Each host's results folder (named after the host by its own run.sh), its reports
    with the note as given, and one page whose runs are those of these hosts."""
    data = json.load(open(os.path.join(folder, "report", "results.json")))
    reports = [r for r in data["reports"] if r["program"] in ("dhrystone", "linpack")]
    expect(len(reports) == 2 * len(hosts), "%d reports on the page, not %d"
           % (len(reports), 2 * len(hosts)))
    named = [r["label"].split()[0] for r in data["runs"] if r["target"] == "x86"]
    expect(named == list(hosts), "the page's x86 runs are named %s" % named)
    for host in hosts:
        runs = glob.glob(os.path.join(folder, host, host + "-*"))
        expect(len(runs) == 1, "%s: results folders %s" % (host, runs))
        for name in ("Dhry.txt", "Linpack.txt", "Thermwatch.txt", "run.txt"):
            expect(os.path.exists(os.path.join(runs[0], name)), "%s: no %s" % (host, name))
        mine = [r for r in reports if r["file"].startswith(host + "/" + host + "-")]
        expect(sorted(r["program"] for r in mine) == ["dhrystone", "linpack"],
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


def check(suite, inventory, env, links):
    check_hostile_name(suite, inventory, env, links)

    # every host reached, all at once: three results folders, one page
    done, first_time = fleet(suite, inventory, env, OPTIONS + ["--note", NOTE])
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
    print("fleet run of %d hosts: %.0f s; ./run.sh on each host: %s"
          % (len(HOSTS), first_time, ", ".join(t[3] for t in table)))
    before = sorted(os.path.relpath(os.path.join(d, f), first)
                    for d, _, names in os.walk(first) for f in names)

    # one host at a time, the second made unreachable (its link to the bridge down): the
    # third still runs, after the first
    unreachable = HOSTS[1]
    _, outside, address = links[unreachable]
    run(["ip", "link", "set", outside, "down"])
    done, second_time = fleet(suite, inventory, env, OPTIONS + ["--note", NOTE],
                               own=["--one-at-a-time"])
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
    after = sorted(os.path.relpath(os.path.join(d, f), first)
                   for d, _, names in os.walk(first) for f in names)
    expect(after == before, "the first fleet folder changed")
    print("one at a time with %s unreachable: %.0f s" % (unreachable, second_time))

    # ./run.sh interrupted on the first host (SIGTERM, as a shutdown gives it): that host is
    # listed with the reason and what its run left is fetched; the third runs to its end
    done, _ = fleet(suite, inventory, env, ["--target", "x86", "--program", "dhry"],
                    interrupt=(HOSTS[0], links[HOSTS[0]][0]))
    expect(done.returncode == 1, "fleet.sh with a run interrupted ended with status %d"
           % done.returncode)
    table = hosts_table(fleet_folder(done.stdout))
    expect([t[:2] for t in table] == [[HOSTS[0], "failed"], [unreachable, "failed"],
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
    done, _ = fleet(suite, inventory, env, ["--target", "x86", "--program", name])
    expect(done.returncode == 1, "fleet.sh with ./run.sh failing ended with status %d"
           % done.returncode)
    third = fleet_folder(done.stdout)
    table = hosts_table(third)
    said = "running ./run.sh: status 2: Unknown program: %s (linpack, " % name
    expect([tuple(t[:3]) for t in table] == [(h, "failed", "-") for h in HOSTS],
           "hosts.tsv: %s" % table)
    expect(table[1][4].startswith("unreachable: "), "the reason: %s" % table[1][4])
    for t in (table[0], table[2]):
        expect(t[4].startswith(said), "the reason: %s" % t[4])
    expect("No report page: no host gave results" in done.stdout, "a page without results")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--keep-output", metavar="DIR",
                    help="copy the fleet folders there before everything is removed")
    args = ap.parse_args()
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(sig, on_signal)
    scratch = None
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
            kind, host_key = start_sshd(host, namespace, address, user, folder)
            known.append("%s %s %s\n" % (address, kind, host_key))
            inventory.append("%s ansible_host=%s ansible_user=%s\n" % (host, address, user))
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
            check(suite, os.path.join(client, "inventory.ini"), env, links)
        finally:
            if args.keep_output:
                for folder in glob.glob(os.path.join(suite, "results", "fleet-*")):
                    shutil.copytree(folder, os.path.join(args.keep_output, os.path.basename(folder)))
        print("PASS: the fleet gathered its hosts' results, and listed the unreachable one")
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

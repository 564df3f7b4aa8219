"""Benchmark, not a test: platterpacer's and sharepacer's large-file rates side by side with fio
doing the same work on the same folder, in alternating rounds, as ratios suite / fio.

    python3 bench/files_vs_fio.py [--dir FOLDER] [--rounds N] [--mb N] [--cpu C]
        [--platterpacer EXE] [--sharepacer EXE] [--share [--share-cpu C]]

Compared, per row of the programs' large-file table (sizes N and 2N MB, 8 and 16 by default,
and platterpacer's 8 MB "Cached" row), the three files' writes and their reads:

- the suite: three files written one after the other and read back, each as N calls of 1 MiB
  from or into one buffer; platterpacer with O_DIRECT (not in its Cached row) and buffers
  aligned to the page, sharepacer through the page cache with buffers as malloc gives them.
  Each file is timed from its open (O_CREAT|O_TRUNC, on a file that does not exist) to its
  close. Before the rounds one untimed run under strace shows what the program does: open
  flags, call sizes and counts, buffer offsets within their page, the flush calls (none:
  nothing asks for fsync) and, from strace -T (an upper bound, tracing slows each call),
  the milliseconds of each file's open and close against those of its calls; the script
  stops if the calls are not as expected.
- fio: one command per row with two jobs, one after the other (stonewall). The write job
  writes the same three file names in the same folder one after the other (a file service
  of "sequential" with one file open at a time: open, the calls, close, next file), with the
  same size, 1 MiB calls (bs=1M) of ioengine=sync (write and read calls) from one buffer at
  the same offset within its page (iomem_align) and the same open mode (direct=1 or not).
  The files are removed first and create_on_open=1 makes the job create each one in its own
  open: fio writes new files as the suite does and never lays them out (create_serialize=0
  leaves the read job's set-up until the files exist; the script stops if fio's output says
  "Laying out IO file"). The read job reads them back the same way, as rw=rw with
  rwmixread=100 (reads only) so that fio fills its buffer before the first call as the suite
  fills its own; a plain read job's first call would pay for faulting in the buffer's 256
  pages. invalidate=0: fio leaves the page cache alone, so buffered reads come from memory as
  the suite's do.

Units: file sizes are MiB (2^20 bytes); rates are MB/s of 10^6 bytes, as the programs print
them. A row's rate is the bytes of its three files over the sum of their times; the suite's
time per file comes from its printed rate, fio's time from the sum of its job's call
latencies (lat_ns mean x N, in nanoseconds), which leaves out its opens and closes. fio's own
bandwidth figure (from its job runtime in whole milliseconds, rounded up, including the job's
start) is shown beside it as a second, coarser reference.

Rounds alternate the order: the suite first in odd rounds, fio first in even ones. The suite
program is stopped as soon as its last large-file row is printed (it runs as from a terminal,
so each line shows when it ends); the random and small-file tests after it are not compared,
and a round takes a few seconds, so both sides meet the drive in much the same state. The
measured commands run on one core (taskset -c CPU, default 12), suite and fio alike: direct
I/O mostly waits for the drive, but the page-cache rows are memory copies, CPU-bound, and one
core for both keeps copies and system calls on equal terms. With --share, sharepacer also runs on a
directory of an sshfs mount served by a private sshd on loopback (the one of the end-to-end
tests); sshd, sshfs and ssh run on --share-cpu (default 13).

Needs fio and strace (installed with apt-get when missing and run as root) and, for --share,
the Debian packages openssh-server, sshfs and fuse3."""

import argparse
import json
import os
import pty
import re
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
MIB = 1048576
MB = 1e6
PAGE = os.sysconf("SC_PAGE_SIZE")
NAMES = ("zzztestz0", "zzztestz1", "zzztestz2")
KINDS = ("write", "read")
SUITE_ROW = re.compile(r"^\s*(\d+)((?:\s+\d+\.\d+){6})\s*$")


# ---- What is compared -------------------------------------------------------------------

class Row:
    """One row of a program's large-file table: its place, its file size, its open mode."""

    def __init__(self, index, megabytes, direct, label):
        self.index = index          # 0-based among the table's six-value rows
        self.megabytes = megabytes  # file size in MiB, so also the number of 1 MiB calls
        self.direct = direct
        self.label = label


class Case:
    """A suite program on one folder, the rows it is compared on and, once probed, the
    offsets of its write and read buffers within their pages."""

    def __init__(self, name, exe, data, rows):
        self.name = name
        self.exe = exe
        self.data = data            # the F directory
        self.rows = rows
        self.offsets = None         # {kind: offset}, from the probe


def cases_of(options, data, share_data):
    """The programs and rows compared: on the local folder, and on the share when it is up."""
    n = options.mb
    cases = [Case("platterpacer", options.platterpacer, data,
                  [Row(0, n, True, f"{n} MB direct"), Row(1, 2 * n, True, f"{2 * n} MB direct"),
                   Row(2, 8, False, "8 MB Cached")]),
             Case("sharepacer", options.sharepacer, data,
                  [Row(0, n, False, f"{n} MB buffered"),
                   Row(1, 2 * n, False, f"{2 * n} MB buffered")])]
    if share_data is not None:
        cases.append(Case("sharepacer on sshfs", options.sharepacer, share_data,
                          [Row(0, n, False, f"{n} MB sshfs"),
                           Row(1, 2 * n, False, f"{2 * n} MB sshfs")]))
    return cases


def clear_folder(folder):
    """Removes every file the suite or fio left in the data folder."""
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))


# ---- The suite's side -------------------------------------------------------------------

def suite_command(options, case):
    """The program's command line: its F and M options, on the measuring core."""
    return ["taskset", "-c", str(options.cpu), os.path.abspath(case.exe),
            "F", case.data, "M", str(options.mb)]


def run_until_rows(command, work, rows):
    """Runs command in work with its output on a terminal and no input, and stops it (its
    process group) once it has printed rows six-value rows; returns those rows."""
    master, slave = pty.openpty()
    proc = subprocess.Popen(command, cwd=work, stdin=subprocess.DEVNULL, stdout=slave,
                            stderr=slave, start_new_session=True)
    os.close(slave)
    table, text, pending = [], [], b""
    try:
        while len(table) < rows:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the terminal closes when the program has ended
                chunk = b""
            if not chunk:
                sys.exit(f"{shlex.join(command)} ended before its rows:\n" + "".join(text))
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for line in lines:
                line = line.decode("latin-1").rstrip("\r")
                text.append(line + "\n")
                m = SUITE_ROW.match(line)
                if m:
                    table.append((int(m.group(1)), [float(v) for v in m.group(2).split()]))
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        os.close(master)
    return table


def run_suite(options, case, work):
    """One run of the program up to its last compared row; returns {row index: (write
    seconds, read seconds)}, each a list of the three files' times."""
    table = run_until_rows(suite_command(options, case), work, len(case.rows))
    clear_folder(case.data)
    times = {}
    for row in case.rows:
        size, rates = table[row.index]
        if size != row.megabytes:
            sys.exit(f"{case.name}: row {row.index + 1} is for {size} MB, not {row.megabytes}")
        seconds = [row.megabytes * MIB / MB / r for r in rates]
        times[row.index] = (seconds[:3], seconds[3:])
    return times


TIME = r".*<([0-9.]+)>$"
OPEN_CALL = re.compile(r'^\d+\s+open(?:at)?\((?:AT_FDCWD, )?"([^"]*)", ([A-Z_|]+).*\) = (\d+)'
                       + TIME)
TRANSFER_CALL = re.compile(r"^\d+\s+(read|write)\(0x([0-9a-f]+), 0x([0-9a-f]+), 0x([0-9a-f]+)\)"
                           + TIME)
CLOSE_CALL = re.compile(r"^\d+\s+close\((\d+)\)" + TIME)
FLUSH_CALL = re.compile(r"^\d+\s+(fsync|fdatasync|sync_file_range|syncfs|sync)\(")


def probe_suite(options, case, work):
    """One untimed run under strace: per row and kind, the open flags, the calls per file and
    their sizes, the buffer offsets in their page, and the time of the opens and closes
    against that of the calls. Sets case.offsets; returns text lines."""
    trace = os.path.join(work, "probe.strace")
    command = (["strace", "-f", "-qq", "-T", "-o", trace, "-e", "raw=read,write", "-e",
                "trace=open,openat,read,write,close,fsync,fdatasync,sync_file_range,syncfs,sync"]
               + suite_command(options, case))
    run_until_rows(command, work, len(case.rows))
    clear_folder(case.data)
    opens, current, flushes = [], {}, []
    with open(trace) as f:
        for line in f:
            line = line.rstrip("\n")
            m = OPEN_CALL.match(line)
            if m and os.path.basename(m.group(1)) in NAMES:
                entry = {"flags": m.group(2), "calls": [], "buffers": set(),
                         "open": float(m.group(4)), "close": None, "transfer": 0.0}
                opens.append(entry)
                current[int(m.group(3))] = entry
                continue
            m = TRANSFER_CALL.match(line)
            if m and int(m.group(2), 16) in current:
                entry = current[int(m.group(2), 16)]
                entry["calls"].append(int(m.group(4), 16))
                entry["buffers"].add(int(m.group(3), 16) % PAGE)
                entry["transfer"] += float(m.group(5))
                continue
            m = CLOSE_CALL.match(line)
            if m and int(m.group(1)) in current:
                current.pop(int(m.group(1)))["close"] = float(m.group(2))
            elif FLUSH_CALL.match(line):
                flushes.append(line.strip())
    os.remove(trace)
    lines = []
    case.offsets = {}
    for row in case.rows:
        files = opens[6 * row.index:6 * row.index + 6]
        for k, kind in enumerate(KINDS):
            group = files[3 * k:3 * k + 3]
            flags = {e["flags"] for e in group}
            calls = {(len(e["calls"]), size) for e in group for size in e["calls"]}
            offsets = set().union(*(e["buffers"] for e in group))
            direct = {"O_DIRECT" in f.split("|") for f in flags}
            if len(group) != 3 or calls != {(row.megabytes, MIB)} or len(offsets) != 1 or \
                    len(flags) != 1 or direct != {row.direct} or \
                    any(e["close"] is None for e in group):
                sys.exit(f"{case.name} {row.label} {kind}: not the expected calls: {group}")
            offset = offsets.pop()
            if case.offsets.setdefault(kind, offset) != offset:
                sys.exit(f"{case.name}: the {kind} buffer moved between rows")
            around = statistics.median(e["open"] + e["close"] for e in group) * 1000
            inside = statistics.median(e["transfer"] for e in group) * 1000
            lines.append(f"  {case.name:20} {row.label:16} {kind:5} {group[0]['flags']}, "
                         f"{row.megabytes} calls of {MIB} bytes per file from a buffer at "
                         f"{offset} in its page; open + close {around:.3f} ms, the calls "
                         f"{inside:.3f} ms")
    lines.append(f"  {case.name:20} flush calls: {', '.join(flushes) if flushes else 'none'}")
    return lines


# ---- fio's side -------------------------------------------------------------------------

def fio_command(options, case, row):
    """fio writing the three files of the row, one after the other in one job, then reading
    them back in a second job."""
    def align(kind):
        offset = case.offsets[kind] if case.offsets is not None else 0
        return f"--iomem_align={offset or PAGE}"

    return ["taskset", "-c", str(options.cpu), "fio", "--output-format=normal,json",
            f"--directory={case.data}", "--filename=" + ":".join(NAMES),
            "--file_service_type=sequential", "--openfiles=1", f"--filesize={row.megabytes}M",
            f"--size={len(NAMES) * row.megabytes}M", "--bs=1M", "--ioengine=sync",
            f"--direct={int(row.direct)}", "--invalidate=0", "--fadvise_hint=0",
            "--scramble_buffers=0", "--create_serialize=0", "--stonewall",
            "--name=write", "--rw=write", "--create_on_open=1", "--fallocate=none",
            "--overwrite=0", align("write"),
            "--name=read", "--rw=rw", "--rwmixread=100", align("read")]


def run_fio_row(options, case, row):
    """fio's write of three new files and its read of them; returns {kind: (seconds in the
    calls, seconds by fio's own bandwidth figure)}, for the three files together."""
    clear_folder(case.data)
    command = fio_command(options, case, row)
    proc = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=900)
    out = proc.stdout.decode("latin-1")
    if proc.returncode != 0:
        sys.exit(f"fio failed ({proc.returncode}): {shlex.join(command)}\n{out}"
                 f"{proc.stderr.decode('latin-1')}")
    lines = out.split("\n")
    start = lines.index("{")
    if any("Laying out IO file" in line for line in lines[:start]):
        sys.exit("fio laid out the files before writing them:\n" + "\n".join(lines[:start]))
    for name in NAMES:
        size = os.path.getsize(os.path.join(case.data, name))
        if size != row.megabytes * MIB:
            sys.exit(f"fio's {name} has {size} bytes, not {row.megabytes * MIB}")
    clear_folder(case.data)
    result = {}
    for job in json.JSONDecoder().raw_decode("\n".join(lines[start:]))[0]["jobs"]:
        kind = job["jobname"]
        other = "read" if kind == "write" else "write"
        figures = job[kind]
        calls = len(NAMES) * row.megabytes
        if figures["io_bytes"] != calls * MIB or figures["lat_ns"]["N"] != calls or \
                job[other]["io_bytes"] != 0:
            sys.exit(f"fio's {kind} job moved {figures['io_bytes']} bytes in "
                     f"{figures['lat_ns']['N']} calls ({job[other]['io_bytes']} bytes {other}),"
                     f" not {calls} MiB in 1 MiB calls")
        result[kind] = (figures["lat_ns"]["mean"] * figures["lat_ns"]["N"] / 1e9,
                        figures["io_bytes"] / figures["bw_bytes"])
    return result


# ---- Rounds and summary -----------------------------------------------------------------

def rate(megabytes, seconds):
    """MB/s (10^6 bytes) of the three files of megabytes MiB each in seconds in all."""
    return len(NAMES) * megabytes * MIB / MB / seconds


def measure_case(options, case, work, suite_first):
    """One round of one case: {(row label, kind): (suite, fio, fio's own bw) in MB/s}."""
    if suite_first:
        suite_times = run_suite(options, case, work)
    fio_times = {row.index: run_fio_row(options, case, row) for row in case.rows}
    if not suite_first:
        suite_times = run_suite(options, case, work)
    figures = {}
    for row in case.rows:
        for k, kind in enumerate(KINDS):
            calls, runtime = fio_times[row.index][kind]
            figures[(row.label, kind)] = (rate(row.megabytes, sum(suite_times[row.index][k])),
                                          rate(row.megabytes, calls),
                                          rate(row.megabytes, runtime))
    return figures


def spread(values):
    """Median and range of ratios, as the summary prints them."""
    return f"{statistics.median(values):5.3f} ({min(values):5.3f}-{max(values):5.3f})"


def print_commands(options, cases, work):
    """The command lines of a round, each as it can be typed."""
    print("Commands of every round (the suite in a work folder, on a terminal, no input, "
          "stopped after its last row):")
    for case in cases:
        print(f"  {case.name}:")
        print(f"    cd {work} && {shlex.join(suite_command(options, case))} < /dev/null")
        for row in case.rows:
            print(f"    {row.label}: rm -f {os.path.join(case.data, '*')}; "
                  f"{shlex.join(fio_command(options, case, row))}")
    print()


def need_tool(tool):
    """The Debian package of tool, installed when it is missing and this is root."""
    if shutil.which(tool) is not None:
        return
    if os.geteuid() != 0:
        sys.exit(f"{tool} not found: apt-get install {tool}")
    subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", tool], check=True)


def main():
    """Options and tools, the share when asked for, the probe, the rounds, the summary."""
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    tree = os.path.join(ROOT, "build", "x86-64", "bin")
    parser.add_argument("--platterpacer", default=os.path.join(tree, "platterpacer"))
    parser.add_argument("--sharepacer", default=os.path.join(tree, "sharepacer"))
    parser.add_argument("--dir", default=".", help="folder on the drive measured")
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--mb", type=int, default=8, help="the programs' M option")
    parser.add_argument("--cpu", type=int, default=12, help="core of the measured commands")
    parser.add_argument("--share", action="store_true", help="sharepacer on sshfs as well")
    parser.add_argument("--share-cpu", type=int, default=13, help="core of sshd and sshfs")
    options = parser.parse_args()
    if options.rounds < 5:
        parser.error("--rounds: at least 5")
    for exe in (options.platterpacer, options.sharepacer):
        if not os.access(exe, os.X_OK):
            sys.exit(f"{exe} not found: build it (cmake --preset x86-64 && "
                     "cmake --build --preset x86-64) or name it")
    need_tool("fio")
    need_tool("strace")
    fio_version = subprocess.run(["fio", "--version"], stdout=subprocess.PIPE,
                                 check=True).stdout.decode().strip()

    base = tempfile.mkdtemp(prefix="files-vs-fio-", dir=options.dir)
    data, work = os.path.join(base, "data"), os.path.join(base, "work")
    os.mkdir(data)
    os.mkdir(work)
    share = None
    try:
        share_data = None
        if options.share:
            sys.path[:0] = [os.path.join(ROOT, "tests"), os.path.join(ROOT, "files")]
            import files_e2e
            everywhere = os.sched_getaffinity(0)
            os.sched_setaffinity(0, {options.share_cpu})  # inherited by sshd, sshfs, ssh
            try:
                share = files_e2e.SshShare().__enter__()
            except files_e2e.Skip as reason:
                sys.exit(f"--share: {reason}")
            finally:
                os.sched_setaffinity(0, everywhere)
            share_data = os.path.join(share.point, "data")
            os.mkdir(share_data)
        cases = cases_of(options, data, share_data)

        print(f"Suite programs against {fio_version} on {os.path.abspath(options.dir)}, "
              f"{options.rounds} rounds, measured commands on core {options.cpu}")
        print("What the suite programs do (strace -T of one untimed run; medians of three files):")
        for case in cases:
            for line in probe_suite(options, case, work):
                print(line)
        print()
        print_commands(options, cases, work)

        rounds = []
        for r in range(options.rounds):
            suite_first = r % 2 == 0
            print(f"Round {r + 1} ({'suite' if suite_first else 'fio'} first), MB/s of 10^6 bytes")
            figures = {}
            for case in cases:
                for key, (suite, fio, bw) in measure_case(options, case, work,
                                                          suite_first).items():
                    figures[(case.name,) + key] = (suite, fio, bw)
                    print(f"  {case.name:20} {key[1]:5} {key[0]:16} suite {suite:9.1f}"
                          f"  fio {fio:9.1f}  ratio {suite / fio:5.3f}"
                          f"  (fio's own bw {bw:9.1f}, ratio {suite / bw:5.3f})", flush=True)
            rounds.append(figures)

        print()
        print(f"Summary of {options.rounds} rounds: suite / fio as median (min-max); rates in "
              "MB/s of 10^6 bytes, medians;")
        print("three files of N MiB per row, in 1 MiB calls; a row's rate is their bytes over "
              "their summed time")
        print(f"  {'program':20} {'kind':5} {'row':16} {'suite':>9} {'fio':>9}"
              f"  {'ratio':21}  {'ratio to fio own bw':21}")
        for key in rounds[0]:
            suite = [f[key][0] for f in rounds]
            fio = [f[key][1] for f in rounds]
            bw = [f[key][2] for f in rounds]
            to_fio = spread([s / f for s, f in zip(suite, fio)])
            to_bw = spread([s / b for s, b in zip(suite, bw)])
            print(f"  {key[0]:20} {key[2]:5} {key[1]:16} {statistics.median(suite):9.1f}"
                  f" {statistics.median(fio):9.1f}  {to_fio:21}  {to_bw:21}")
    finally:
        if share is not None:
            shutil.rmtree(share_data or os.path.join(share.point, "data"), ignore_errors=True)
            share.__exit__(None, None, None)
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()

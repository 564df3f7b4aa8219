#!/usr/bin/env python3
"""Benchmark of the run-to-run spread of linpack, whets and dhry on one pinned core.

Runs each program of each build tree given (x86, x86-64) RUNS times, in turns (linpack,
whets, dhry, linpack, ...), pinned to one core with taskset, each run in a fresh scratch
folder with the first argument "N" (no closing prompt) and nothing on standard input, and
reads its headline figure:
  linpack   the Speed line of Linpack.txt, MFLOPS (the smaller of the two series' best rows)
  whets     the MWIPS line of whets.txt, millions of Whetstone instructions per second
  dhry      the VAX MIPS rating line of Dhry.txt (Dhrystones per second / 1757)
It prints per program the figures, their mean, sample standard deviation and coefficient of
variation (standard deviation / mean), and per run the user CPU seconds against the wall
seconds: a run that got less than the whole core shared it with another process.

Around every run, on the same core, bench/clockprobe.cpp (built here with g++) measures
the core's running clock from a chain of dependent adds, which caches and memory do not
slow, and the adds per cycle of four independent chains, which fall when another hardware
thread shares the physical core (on a virtual machine, one of the host's, which the guest
cannot see). The run's clock is the mean of the probes before and after it, its adds per
cycle the lower of the two. The coefficient of variation of the figure per GHz shows how
much of the spread the clock explains.

With --layouts random,fixed every program also runs, in the same turns, under `setarch -R`
(the address space laid out the same way in every run, without the kernel's randomisation),
which shows how much of the spread comes from where the stack, the heap and the libraries
land: Dhrystone's speed depends on it.

Before the runs it samples every core's busy share for one second from /proc/stat and
names the core used; pick an idle one with --cpu.

Not a test: nothing passes or fails on the figures.
"""

import argparse
import os
import re
import shlex
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# adds per cycle of the probe's four chains, before and after a run, at and above which
# the run is taken to have had its physical core to itself
ALONE = 3.4

# program: (results file, pattern of its headline figure there, unit)
PROGRAMS = {
    "linpack": ("Linpack.txt", r"^ Speed\s+([0-9.]+) MFLOPS", "MFLOPS"),
    "whets": ("whets.txt", r"^MWIPS\s+([0-9.]+)", "MWIPS"),
    "dhry": ("Dhry.txt", r"^ VAX MIPS rating =\s+([0-9.]+)", "VAX MIPS"),
}


def core_busy(seconds=1.0):
    """Busy share of each core over `seconds`, from /proc/stat."""
    def sample():
        cores = {}
        with open("/proc/stat") as f:
            for line in f:
                m = re.match(r"^cpu(\d+) (.*)", line)
                if m:
                    v = [int(x) for x in m.group(2).split()]
                    idle = v[3] + v[4]  # idle and iowait
                    cores[int(m.group(1))] = (sum(v[:8]), idle)
        return cores
    a = sample()
    time.sleep(seconds)
    b = sample()
    busy = {}
    for c in a:
        total = b[c][0] - a[c][0]
        busy[c] = 0.0 if total == 0 else 1.0 - (b[c][1] - a[c][1]) / total
    return busy


def build_probe():
    out = os.path.join(ROOT, "build", "bench", "clockprobe")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    cmd = ["g++", "-O2", os.path.join(ROOT, "bench", "clockprobe.cpp"), "-o", out]
    subprocess.run(cmd, check=True)
    return out


def probe(prober, cpu):
    """(clock GHz, adds per clock cycle of four independent chains)."""
    done = subprocess.run(["taskset", "-c", str(cpu), prober], capture_output=True, text=True,
                          check=True)
    ghz, adds = (float(x) for x in done.stdout.split())
    return ghz, adds / ghz


def run_command(binary, cpu, layout):
    """The command line of one run: pinned, and under setarch -R for the fixed layout."""
    cmd = ["taskset", "-c", str(cpu), binary, "N"]
    return (["setarch", "-R"] + cmd) if layout == "fixed" else cmd


def run_once(binary, name, cpu, layout):
    """One run in a scratch folder: (figure, user CPU seconds, wall seconds)."""
    results, pattern, _ = PROGRAMS[name]
    cmd = run_command(binary, cpu, layout)
    with tempfile.TemporaryDirectory(prefix="cpu_spread.") as scratch:
        start = time.monotonic()
        proc = subprocess.Popen(cmd, cwd=scratch, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"{shlex.join(cmd)} ended with status {os.waitstatus_to_exitcode(status)}")
        with open(os.path.join(scratch, results)) as f:
            m = re.search(pattern, f.read(), re.M)
        if not m:
            sys.exit(f"no headline figure in {results} of {shlex.join(cmd)}")
        return float(m.group(1)), usage.ru_utime, wall


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--trees", default="x86,x86-64",
                    help="build trees under build/, comma-separated (default x86,x86-64)")
    ap.add_argument("--runs", type=int, default=5, help="runs of each program (5)")
    ap.add_argument("--cpu", type=int, default=14, help="core to pin every run to (14)")
    ap.add_argument("--programs", default="linpack,whets,dhry",
                    help="programs, comma-separated (default linpack,whets,dhry)")
    ap.add_argument("--layouts", default="random",
                    help="address-space layouts, comma-separated: random (the kernel's usual "
                         "randomisation), fixed (setarch -R); default random")
    args = ap.parse_args()
    layouts = args.layouts.split(",")
    if not layouts or any(layout not in ("random", "fixed") for layout in layouts):
        sys.exit("--layouts takes random, fixed or both")
    if args.runs < 2:
        sys.exit("--runs must be at least 2")
    names = args.programs.split(",")
    for name in names:
        if name not in PROGRAMS:
            sys.exit(f"unknown program {name}; known: {', '.join(PROGRAMS)}")

    busy = core_busy()
    print("busy share of each core over one second before the runs: " +
          " ".join(f"{c}:{busy[c]:.0%}" for c in sorted(busy)))
    print(f"pinned to CPU {args.cpu} (busy {busy.get(args.cpu, 0):.0%})")

    jobs = []
    for tree in args.trees.split(","):
        for name in names:
            binary = os.path.join(ROOT, "build", tree, "bin", name)
            if not os.access(binary, os.X_OK):
                sys.exit(f"{binary} missing: cmake --preset {tree} && cmake --build --preset {tree}")
            for layout in layouts:
                jobs.append((tree, name, binary, layout))

    prober = build_probe()
    got = {(tree, name, layout): [] for tree, name, _, layout in jobs}
    for r in range(args.runs):
        for tree, name, binary, layout in jobs:
            before = probe(prober, args.cpu)
            value, user, wall = run_once(binary, name, args.cpu, layout)
            after = probe(prober, args.cpu)
            ghz = (before[0] + after[0]) / 2
            got[(tree, name, layout)].append((value, user, wall, ghz, min(before[1], after[1])))
        print(f"  run {r + 1} of {args.runs} done", flush=True)

    def cv(values):
        mean = statistics.mean(values)
        return statistics.stdev(values) / mean if mean else float("nan")

    print(f"\n{'tree':7} {'program':8} {'layout':7} {'unit':9} {'mean':>10} {'CV':>7} {'min':>10} "
          f"{'max':>10} {'CV per GHz':>10}  CV of the runs with the core to themselves")
    for tree, name, binary, layout in jobs:
        runs = got[(tree, name, layout)]
        values = [r[0] for r in runs]
        per_ghz = [r[0] / r[3] for r in runs]
        alone = [r[0] for r in runs if r[4] >= ALONE]
        print(f"{tree:7} {name:8} {layout:7} {PROGRAMS[name][2]:9} {statistics.mean(values):10.2f} "
              f"{cv(values):7.2%} {min(values):10.2f} {max(values):10.2f} {cv(per_ghz):10.2%}"
              f"  " + (f"{cv(alone):.2%} of {len(alone)}" if len(alone) > 1 else
                       f"({len(alone)} such run)"))
    print("\nper run: figure, user/wall seconds, probed clock GHz, the lower of the two probes'"
          " adds per cycle (about 3.6 with the physical core to itself)")
    for tree, name, binary, layout in jobs:
        print(f"{tree:7} {name:8} {layout:7} " + "   ".join(
            f"{v:.2f} {u:.1f}/{w:.1f} {g:.3f} {a:.2f}" for v, u, w, g, a in got[(tree, name, layout)]))
    clocks = [r[3] for runs in got.values() for r in runs]
    print(f"probed clock over all runs: {min(clocks):.3f} to {max(clocks):.3f} GHz, "
          f"CV {cv(clocks):.2%}")
    print("\ncommands (each in a fresh scratch folder, standard input empty; the probe before "
          "and after each):")
    print(f"  taskset -c {args.cpu} {prober}")
    for tree, name, binary, layout in jobs:
        print("  " + shlex.join(run_command(binary, args.cpu, layout)))


if __name__ == "__main__":
    main()

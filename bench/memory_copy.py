#!/usr/bin/env python3
"""Benchmark of streampacer's x[m]=y[m] columns against copy loops outside the suite.

For each build tree given (x86, x86-64), in one run:
  1. builds bench/copyref.cpp with the very compiler options of that tree's streampacer
     loops (read from the tree's ninja commands) and checks with objdump that the innermost
     copy loops of both programs are the same instructions, register names aside;
  2. alternates ROUNDS rounds, each starting with another of the four in turn, all pinned to
     one core with taskset:
       streampacer N SIZE     (the rows of 65536 KB and above are compared)
       copyref, arrays sized for the largest row   ("copyref")
       copyref, arrays of streampacer's power-of-two size ("copyref pow2"), which lie as two
                mallocs of one power of two always do: a whole number of 32 MiB and a page apart
       mbw -q -n 5 -t1 MiB    (Debian's mbw, its plain copy loop, a 64-bit program)
  3. prints, per data type and row, each program's median MB/s and the ratio suite/other per
     round as median (min-max), then the same pooled over all rows of 64 MB and above, and
     the command lines used.

What is counted: streampacer's copy columns are MB/s read, 10^6 bytes, of the source array
alone (8 bytes per double of the row, half its "KBytes Used"); copyref counts the same.
mbw reports MiB/s (2^20 bytes) of one array copied, that is of the bytes read (as many are
written); it is converted to 10^6 bytes here. mbw's arrays are a whole number of MiB, the
nearest to streampacer's (a row of K KB has K x 1000 / 2 bytes in each array).

Not a test: speeds are only printed, nothing passes or fails on them.
"""

import argparse
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIG_ROWS = [65536, 131072, 262144, 524288, 1048576]
# the suite's copy functions and streampacer's copy columns (0-based among the 9 rates)
SUITE_LOOPS = {"double": "doubleCopy(int, int)", "int32": "intCopy(int, int)"}
REF_LOOPS = {"double": "copyPasses<double>", "int32": "copyPasses<int>"}
COLUMN = {"double": 6, "int32": 8}
LABEL = {"double": "Dble", "int32": "Int32"}
MIB = 1 << 20


def last_row_kb(size):
    """KBytes Used of streampacer's last row for the size argument."""
    rows = 11 if size <= 120 else 15 if size <= 250 else 16 if size <= 500 else \
        17 if size <= 1000 else 18
    return 2 ** (rows + 2)


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, check=True, **kw)


def loop_flags(tree):
    """The compiler and options of the tree's streampacer_loops.cpp, less defines, includes,
    dependency files and file names."""
    cmds = run(["ninja", "-C", tree, "-t", "commands", "streampacer"]).stdout
    for line in cmds.splitlines():
        if "streampacer_loops.cpp" in line and " -c " in line:
            words = shlex.split(line)
            break
    else:
        sys.exit(f"no compile command of streampacer_loops.cpp in {tree}")
    flags, skip = [], False
    for w in words[1:]:
        if skip:
            skip = False
        elif w in ("-o", "-MT", "-MF", "-c"):
            skip = True
        elif not w.startswith(("-D", "-I", "-MD")):
            flags.append(w)
    return words[0], flags


def build_reference(tree, out):
    cxx, flags = loop_flags(tree)
    cmd = [cxx] + flags + [os.path.join(ROOT, "bench", "copyref.cpp"), "-o", out]
    run(cmd)
    return cmd


# ---- Machine code ---------------------------------------------------------------------

INSN = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*?)\s*(#.*)?$")
REG = re.compile(r"%[a-z0-9]+")


def disassemble(binary, name):
    """Instructions (address, mnemonic, operands) of the function whose (demangled) name
    contains `name`."""
    text = run(["objdump", "-d", "-C", "--no-show-raw-insn", binary]).stdout
    insns, inside = [], False
    for line in text.splitlines():
        head = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if head:
            inside = name in head.group(1)
            continue
        if inside:
            m = INSN.match(line)
            if m:
                insns.append((int(m.group(1), 16), m.group(2), m.group(3)))
            elif not line.strip():
                if insns:
                    break
    if not insns:
        sys.exit(f"no function {name} in {binary}")
    return insns


def backward_target(insn):
    """The target of a jump to itself or an earlier address, else None."""
    addr, op, args = insn
    m = re.match(r"([0-9a-f]+)\b", args)
    if op.startswith("j") and m and int(m.group(1), 16) <= addr:
        return int(m.group(1), 16)
    return None


def innermost_loops(insns):
    """Each loop with no loop inside: (start, the instructions from a backward jump's target
    to the jump), padding left out."""
    jumps = [(backward_target(x), x[0]) for x in insns if backward_target(x) is not None]
    loops = []
    for start, end in jumps:
        if any(start <= s and e < end for s, e in jumps if (s, e) != (start, end)):
            continue
        body = [x for x in insns if start <= x[0] <= end and not x[1].startswith("nop")]
        loops.append((start, body))
    return loops


def canonical(body):
    """The loop with registers renamed in order of first use and jump targets dropped; the
    operands of a compare feeding je/jne sorted (equality does not care)."""
    names, out = {}, []
    for k, (_, op, args) in enumerate(body):
        if op.startswith("j"):
            out.append(op)
            continue
        args = REG.sub(lambda m: names.setdefault(m.group(0), f"r{len(names)}"), args)
        nxt = body[k + 1][1] if k + 1 < len(body) else ""
        if op == "cmp" and nxt in ("je", "jne") and "(" not in args:
            args = ",".join(sorted(args.split(",")))
        out.append(f"{op} {args}")
    return out


def compare_code(suite, ref):
    """Prints and returns whether the innermost copy loops are the same instructions."""
    same = True
    for t in ("double", "int32"):
        a = innermost_loops(disassemble(suite, SUITE_LOOPS[t]))
        b = innermost_loops(disassemble(ref, REF_LOOPS[t]))
        ca = sorted(" ; ".join(canonical(body)) for _, body in a)
        cb = sorted(" ; ".join(canonical(body)) for _, body in b)
        verdict = "identical" if ca == cb else "DIFFERENT"
        same = same and ca == cb
        where = ", ".join(f"{s:#x} (mod 64: {s % 64})" for s, _ in a)
        where_ref = ", ".join(f"{s:#x} (mod 64: {s % 64})" for s, _ in b)
        print(f"  {LABEL[t]:5} copy, innermost loops: {verdict} (register names aside); "
              f"streampacer at {where}, copyref at {where_ref}")
        for loop in ca:
            print(f"        {loop}")
        if ca != cb:
            for loop in cb:
                print(f"    ref {loop}")
    return same


# ---- Runs ---------------------------------------------------------------------------------

def run_suite(program, size, cpu, scratch):
    cmd = ["taskset", "-c", str(cpu), program, "N", str(size)]
    done = subprocess.run(cmd, input="\n", cwd=scratch, capture_output=True, text=True)
    if done.returncode != 1:  # streampacer ends a normal run with status 1
        sys.exit(f"{shlex.join(cmd)} ended with status {done.returncode}: {done.stderr}")
    out = done.stdout
    got = {}
    for line in out.splitlines():
        f = line.split()
        if len(f) == 10 and all(x.isdigit() for x in f) and int(f[0]) in BIG_ROWS:
            for t in COLUMN:
                got[(t, int(f[0]))] = float(f[1 + COLUMN[t]])
    os.remove(os.path.join(scratch, "streampacer.txt"))
    return cmd, got


def run_reference(binary, rows, cpu, alloc):
    got, cpu_got, cmds = {}, {}, []
    for t in ("double", "int32"):
        cmd = ["taskset", "-c", str(cpu), binary, t] + [str(k) for k in rows] + ["--alloc", alloc]
        cmds.append(cmd)
        for line in run(cmd).stdout.splitlines():
            f = line.split()
            got[(t, int(f[0]))] = float(f[1])
            cpu_got[(t, int(f[0]))] = float(f[2])
    return cmds, got, cpu_got


def mbw_mib(kb):
    return round(kb * 1000 / 2 / MIB)


def run_mbw(rows, cpu):
    got, cmds = {}, []
    for kb in rows:
        cmd = ["taskset", "-c", str(cpu), "mbw", "-q", "-n", "5", "-t1", str(mbw_mib(kb))]
        cmds.append(cmd)
        out = run(cmd).stdout
        m = re.search(r"^AVG\s.*Copy:\s*([0-9.]+) MiB/s", out, re.M)
        if not m:
            sys.exit("no AVG line from: " + " ".join(cmd))
        for t in COLUMN:
            got[(t, kb)] = float(m.group(1)) * MIB / 1e6
    return cmds, got


def spread(values):
    return f"{statistics.median(values):.3f} ({min(values):.3f}-{max(values):.3f})"


def bench_tree(preset, args):
    tree = os.path.join(ROOT, "build", preset)
    program = args.program or os.path.join(tree, "bin", "streampacer")
    if not os.access(program, os.X_OK):
        sys.exit(f"{program} missing: cmake --preset {preset} && cmake --build --preset {preset}")
    refdir = os.path.join(ROOT, "build", "bench", preset)
    os.makedirs(refdir, exist_ok=True)
    ref = os.path.join(refdir, "copyref")
    build_cmd = build_reference(tree, ref)
    rows = [k for k in BIG_ROWS if k <= last_row_kb(args.size)]

    print(f"\n=== {preset}: {program}")
    print("  reference built with: " + shlex.join(build_cmd))
    if not compare_code(program, ref) and not args.any_code:
        sys.exit("the copy loops differ; --any-code measures all the same")

    kinds = ["suite", "copyref", "copyref pow2", "mbw"] if args.mbw else \
        ["suite", "copyref", "copyref pow2"]
    rates = {k: {} for k in kinds + ["copyref cpu"]}
    commands = {}
    with tempfile.TemporaryDirectory(prefix="memory_copy.") as scratch:
        for r in range(args.rounds):
            order = kinds[r % len(kinds):] + kinds[:r % len(kinds)]
            for kind in order:
                if kind == "suite":
                    cmd, got = run_suite(program, args.size, args.cpu, scratch)
                    commands[kind] = [cmd]
                elif kind == "mbw":
                    commands[kind], got = run_mbw(rows, args.cpu)
                else:
                    alloc = "pow2" if kind.endswith("pow2") else "exact"
                    commands[kind], got, cpu_got = run_reference(ref, rows, args.cpu, alloc)
                    if alloc == "exact":
                        for key, v in cpu_got.items():
                            rates["copyref cpu"].setdefault(key, []).append(v)
                for key, v in got.items():
                    rates[kind].setdefault(key, []).append(v)
            print(f"  round {r + 1} of {args.rounds} done", flush=True)

    others = [k for k in kinds if k != "suite"]
    print(f"\n  {preset}: MB/s read (10^6 bytes) medians of {args.rounds} rounds; ratio "
          "streampacer / other, per round: median (min-max)")
    print("  " + f"{'':5} {'KB':>8} {'suite':>7}" +
          "".join(f" | {k + ' MB/s':>17} {'ratio':>21}" for k in others))
    for t in ("double", "int32"):
        for kb in rows:
            suite = rates["suite"][(t, kb)]
            line = f"  {LABEL[t]:5} {kb:8d} {statistics.median(suite):7.0f}"
            for k in others:
                other = rates[k][(t, kb)]
                ratios = [a / b for a, b in zip(suite, other)]
                line += f" | {statistics.median(other):17.0f} {spread(ratios):>21}"
            print(line)
    print(f"\n  {preset} summary, all rows of 64 MB and above pooled "
          f"({len(rows)} rows x {args.rounds} rounds):")
    for t in ("double", "int32"):
        for k in others + ["copyref cpu"]:
            ratios = [a / b for kb in rows
                      for a, b in zip(rates["suite"][(t, kb)], rates[k][(t, kb)])]
            name = "copyref timed on CPU time" if k == "copyref cpu" else k
            print(f"    streampacer {LABEL[t]:5} x[m]=y[m] / {name:26} {spread(ratios)}")
    print("\n  commands (each pinned with taskset):")
    for k in kinds:
        for cmd in commands[k]:
            print("    " + shlex.join(cmd) + (" < <(echo)" if k == "suite" else ""))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--trees", default="x86,x86-64",
                    help="build trees under build/, comma-separated (default x86,x86-64)")
    ap.add_argument("--rounds", type=int, default=5, help="rounds of all programs (5)")
    ap.add_argument("--cpu", type=int, default=14, help="core to pin every run to (14)")
    ap.add_argument("--size", type=int, default=1001,
                    help="streampacer's size argument (1001: rows up to 1048576 KB)")
    ap.add_argument("--no-mbw", dest="mbw", action="store_false", help="leave mbw out")
    ap.add_argument("--program", help="another streampacer to measure (one tree only)")
    ap.add_argument("--any-code", action="store_true",
                    help="measure even when the copy loops differ")
    args = ap.parse_args()
    if args.rounds < 1:
        sys.exit("--rounds must be at least 1")
    if args.mbw and shutil.which("mbw") is None:
        sys.exit("mbw is missing: apt-get install mbw (or --no-mbw)")
    if last_row_kb(args.size) < BIG_ROWS[0]:
        sys.exit("--size must reach 64 MB rows: 121 or more")
    with open("/proc/loadavg") as f:
        print(f"load average at the start: {f.read().split()[:3]}, pinned to CPU {args.cpu}")
    for preset in args.trees.split(","):
        bench_tree(preset, args)
    with open("/proc/loadavg") as f:
        print(f"\nload average at the end: {f.read().split()[:3]}")


if __name__ == "__main__":
    main()

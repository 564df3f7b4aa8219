"""Compares platterpacer's large-file rates with fio doing the same work on the same drive, in
one run: three files of 8 MB, then three of 16 MB, each written and then read back with direct
I/O in 1 MiB blocks by one job with the psync engine, into new files that are not preallocated
(as platterpacer makes them). Not a test; prints a table.

    python3 files/fio_compare.py --exe build/armv6/bin/platterpacer \\
        [--emulator "qemu-arm-static -L /usr/arm-linux-gnueabihf"] [--dir FOLDER] [--rounds N]

FOLDER (default: the current directory) is on the drive measured; a scratch folder inside it
holds the data files and is removed afterwards. Each round runs platterpacer, then fio; the
table shows the medians of the rounds. Needs fio (Debian package fio)."""

import argparse
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile

ROW = re.compile(r"^\s*(\d+)((?:\s+\d+\.\d+){6})\s*$")


def platterpacer_rows(exe, emulator, folder):
    """Runs platterpacer in folder; returns {size: (mean write, mean read)} of its rows."""
    command = shlex.split(emulator) + [os.path.abspath(exe)]
    proc = subprocess.run(command, cwd=folder, input=b"fio comparison\n",
                          stdout=subprocess.PIPE, timeout=900)
    rows = {}
    lines = proc.stdout.decode("latin-1").split("\n")
    for line in lines[:lines.index(" Cached")]:
        m = ROW.match(line)
        if m:
            values = [float(v) for v in m.group(2).split()]
            rows[int(m.group(1))] = (sum(values[:3]) / 3, sum(values[3:]) / 3)
    return rows


def fio_rates(folder, megabytes):
    """fio: three files written one after the other, then read; mean MB/s (1e6 bytes/s)."""
    jobs = ["[global]", "direct=1", "bs=1M", f"size={megabytes}M", "ioengine=psync",
            "numjobs=1", "fallocate=none", "stonewall", f"directory={folder}"]
    for kind in ("write", "read"):
        for i in range(3):
            jobs += [f"[{kind}{i}]", f"rw={kind}", f"filename=fio{megabytes}_{i}"]
    job_file = os.path.join(folder, f"fio{megabytes}.job")
    with open(job_file, "w") as f:
        f.write("\n".join(jobs) + "\n")
    proc = subprocess.run(["fio", "--output-format=json", job_file], stdout=subprocess.PIPE,
                          check=True, timeout=900)
    result = json.loads(proc.stdout)
    rates = {"write": [], "read": []}
    for job in result["jobs"]:
        kind = "write" if job["jobname"].startswith("write") else "read"
        rates[kind].append(job[kind]["bw_bytes"] / 1e6)
    return sum(rates["write"]) / 3, sum(rates["read"]) / 3


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--dir", default=".")
    parser.add_argument("--rounds", type=int, default=5)
    options = parser.parse_args()
    if shutil.which("fio") is None:
        sys.exit("fio not found: apt-get install fio")
    folder = tempfile.mkdtemp(prefix="fio-compare-", dir=options.dir)
    figures = {8: [], 16: []}
    try:
        for _ in range(options.rounds):
            rows = platterpacer_rows(options.exe, options.emulator, folder)
            for megabytes in (8, 16):
                figures[megabytes].append(rows[megabytes] + fio_rates(folder, megabytes))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print(f"Drive of {os.path.abspath(options.dir)}: MB/s of 1,000,000 bytes, means of three "
          f"files, medians of {options.rounds} rounds")
    print("  MB  platterpacer write   fio write  ratio   platterpacer read    fio read  ratio")
    for megabytes, rounds in figures.items():
        write, read, fio_write, fio_read = (statistics.median(column) for column in zip(*rounds))
        print(f"{megabytes:4d} {write:19.1f} {fio_write:11.1f} {write / fio_write:6.2f}"
              f" {read:19.1f} {fio_read:11.1f} {read / fio_read:6.2f}")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Whole-system attack on the programs' own files, with real races (slow, needs no root, not run
by ./test.sh): while thermwatch samples, a loop plants symbolic and hard links to victim files
at its old work file names in the results folder, again and again; while sharepacer runs, a
loop swaps its random-test file for a hard link to a 16 MiB victim between the file's creation
and its reopening. Each victim must stay byte for byte as it was; sharepacer must end by
refusing the swapped file (status 2) or, where the loop missed its moment, normally (1).

    tools/attack_programs.py --bin build/x86-64/bin --host-bin build/host/bin [--rounds 3]
"""

import argparse
import hashlib
import os
import subprocess
import sys
import tempfile
import threading
import time

WORK_NAMES = ["thizPiz.txt", "thisSpd.txt", "MH.txt", "MH2.txt"]
VICTIM_BYTES = 16 * 1024 * 1024


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def make_victim(path, size):
    with open(path, "wb") as f:
        f.write(os.urandom(size))
    return digest(path)


def planting(folder, victims, stop):
    """Plants a link at each work file name, symbolic and hard in turn, until stop is set."""
    turn = 0
    while not stop.is_set():
        for name in WORK_NAMES:
            path = os.path.join(folder, name)
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass
            try:
                if turn % 2:
                    os.link(victims[name], path)
                else:
                    os.symlink(victims[name], path)
            except FileExistsError:
                pass
        turn += 1


def attack_thermwatch(exe, base):
    folder = os.path.join(base, "thermwatch")
    os.mkdir(folder)
    victims = {n: os.path.join(base, "victim-" + n) for n in WORK_NAMES}
    kept = {n: make_victim(p, 4096) for n, p in victims.items()}
    stop = threading.Event()
    planter = threading.Thread(target=planting, args=(folder, victims, stop))
    planter.start()
    try:
        run = subprocess.run([exe, "P", "15", "S", "1"], cwd=folder, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    finally:
        stop.set()
        planter.join()
    changed = [n for n, p in victims.items() if digest(p) != kept[n]]
    print("thermwatch P 15 S 1 beside a planting loop: status %d, victims changed: %s"
          % (run.returncode, ", ".join(changed) or "none"))
    return run.returncode == 0 and not changed


def swapping(data, victim, stop, swaps):
    """Swaps zzztestz7rand for a hard link to victim whenever it appears anew."""
    name = os.path.join(data, "zzztestz7rand")
    seen = None
    while not stop.is_set():
        try:
            st = os.lstat(name)
        except FileNotFoundError:
            continue
        if st.st_ino in (seen, os.stat(victim).st_ino):
            continue
        seen = st.st_ino
        try:
            os.unlink(name)
            os.link(victim, name)
            swaps.append(time.monotonic())
        except OSError:
            pass


def attack_sharepacer(exe, base, round_number):
    folder = os.path.join(base, "share%d" % round_number)
    data = os.path.join(folder, "data")
    os.makedirs(data)
    victim = os.path.join(base, "victim-16MiB-%d" % round_number)
    kept = make_victim(victim, VICTIM_BYTES)
    stop, swaps = threading.Event(), []
    swapper = threading.Thread(target=swapping, args=(data, victim, stop, swaps))
    swapper.start()
    try:
        run = subprocess.run([exe, "F", data, "M", "1"], cwd=folder, input=b"\n\n",
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    finally:
        stop.set()
        swapper.join()
    refused = b"is no longer the file this run made" in run.stdout
    same = digest(victim) == kept
    print("sharepacer round %d: status %d, %d swaps, %s, victim %s"
          % (round_number, run.returncode, len(swaps), "refused" if refused else "not refused",
             "untouched" if same else "CHANGED"))
    return same and (run.returncode == 2 and refused or run.returncode == 1 and not refused)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", required=True, help="a tree's bin folder (sharepacer)")
    parser.add_argument("--host-bin", required=True, help="the host tree's bin folder")
    parser.add_argument("--rounds", type=int, default=3)
    o = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="attack-programs-") as base:
        good = attack_thermwatch(os.path.join(os.path.abspath(o.host_bin), "thermwatch"), base)
        for n in range(1, o.rounds + 1):
            good = attack_sharepacer(os.path.join(os.path.abspath(o.bin), "sharepacer"), base, n) \
                and good
    print("attacks withstood" if good else "ATTACK SUCCEEDED")
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())

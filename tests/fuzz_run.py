"""Runs one libFuzzer target of the fuzz tree for a bounded time, from its seeds and the
corpus it grew before, and fails on any finding: a crash, a sanitizer report, a leak, an
input slower than the limit, a broken rule of the target. Prints the executions reached.

    python3 fuzz_run.py --seconds N --seeds FOLDER --work FOLDER -- FUZZER

SUITE_FUZZ_SECONDS in the environment, where set, replaces --seconds (tools/fuzz.sh). In the
work folder: corpus/ (the inputs it found, kept for the next run), findings/ (the input of
a finding, to replay with "FUZZER FILE") and tmp/ (the target's scratch files).
"""

import argparse
import os
import re
import subprocess
import sys

from harness import SANITIZER_MARKS, Failure, check

SLOWEST_INPUT = 10  # seconds one input may take: longer is a finding
LONGER = 4096  # bytes an input may grow past the largest seed (libFuzzer's own limit: none)


def run(options):
    seconds = int(os.environ.get("SUITE_FUZZ_SECONDS") or options.seconds)
    check(seconds > 0, f"seconds {seconds}: not above 0")
    folders = {name: os.path.join(options.work, name) for name in ("corpus", "findings", "tmp")}
    for folder in folders.values():
        os.makedirs(folder, exist_ok=True)
    before = set(os.listdir(folders["findings"]))
    largest = max([os.path.getsize(os.path.join(options.seeds, n))
                   for n in os.listdir(options.seeds)] + [0])
    command = [os.path.abspath(options.fuzzer), f"-max_total_time={seconds}",
               f"-timeout={SLOWEST_INPUT}", "-rss_limit_mb=2048", "-close_fd_mask=1",
               "-print_final_stats=1", f"-max_len={largest + LONGER}",
               # status 1 for every finding: 77, libFuzzer's own, means skipped to ctest here
               "-error_exitcode=1", "-timeout_exitcode=1",
               "-artifact_prefix=" + folders["findings"] + os.sep,
               folders["corpus"], os.path.abspath(options.seeds)]
    env = dict(os.environ, TMPDIR=folders["tmp"], UBSAN_OPTIONS="print_stacktrace=1")
    try:
        proc = subprocess.run(command, cwd=options.work, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=seconds + 300)
    except subprocess.TimeoutExpired:
        raise Failure(f"{' '.join(command)} did not end within {seconds + 300} s") from None
    err = proc.stderr.decode("latin-1")
    found = sorted(set(os.listdir(folders["findings"])) - before)
    failed = (proc.returncode != 0 or found or "ERROR: libFuzzer" in err
              or any(mark in err for mark in SANITIZER_MARKS))
    if failed:
        print("\n".join(err.splitlines()[-60:]))
        for name in found:
            print(f"finding: {os.path.join(folders['findings'], name)}")
    check(not failed, f"{os.path.basename(options.fuzzer)} found a fault (exit status "
                      f"{proc.returncode}); replay: {options.fuzzer} FINDING")
    executions = re.search(r"^stat::number_of_executed_units: (\d+)$", err, re.MULTILINE)
    corpus = len(os.listdir(folders["corpus"]))
    check(executions is not None, f"no executions reported:\n{err[-2000:]}")
    print(f"FUZZ {os.path.basename(options.fuzzer)}: {int(executions.group(1))} executions "
          f"in {seconds} s, corpus of {corpus} inputs")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--seconds", type=int, required=True)
    parser.add_argument("--seeds", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("fuzzer")
    options = parser.parse_args()
    try:
        run(options)
    except Failure as failure:
        print(f"FAIL {os.path.basename(options.fuzzer)}: {failure}")
        sys.exit(1)


if __name__ == "__main__":
    main()

"""End-to-end tests of one streampacer build: the console and results-file layouts of a
default run, the exit statuses, the results-file failure and, under a memory limit, the
allocation failure of a large size argument."""

import resource

import harness
import memory_checks
from harness import check_equal, match_lines

HASHES = " " + "#" * 42
ROW = "%8d %7d%7d%7d%7d%7d%7d%7d%7d%7d"
KBYTES = [8 * 2 ** i for i in range(11)]  # the default 11 rows, 8 to 8192
HEADING = ["  KBytes    Dble   Sngl  Int32   Dble   Sngl  Int32   Dble   Sngl  Int32",
           "    Used    MB/S   MB/S   MB/S   MB/S   MB/S   MB/S   MB/S   MB/S   MB/S", ""]


def case_report(o):
    # A single argument, even "N", changes nothing: default sizes, and the prompt is shown.
    run, report = memory_checks.run_report(o, "streampacer.txt", ["N"])
    head, cpu_block, tail = harness.split_console_details(run.out, "console", HASHES)
    check_equal(head, "\n", "console before the hash line")
    console = match_lines(tail, [
        "", f"   Memory Reading Speed Test {o.label} %date", "",
        "  Memory   x[m]=x[m]+s*y[m] Int  x[m]=x[m]+y[m]         x[m]=y[m]"] + HEADING + [
        "%+" + ROW, "", "                End of test %date", "",
        "Type additional information to include in streampacer.txt - Press Enter", ""],
        "console")
    rows = console[4 + len(HEADING)]
    memory_checks.check_rows(rows, ROW, KBYTES)

    before, block = memory_checks.split_report(report)
    check_equal(block, cpu_block, "report and console show the same cpuinfo block")
    lines = match_lines(before, [
        " " + "#" * 53, "", f"     Memory Reading Speed Test {o.label}", "",
        "               Start of test %date", "",
        "  Memory   x[m]=x[m]+s*y[m] Int+   x[m]=x[m]+y[m]         x[m]=y[m]"] + HEADING + [
        "%+" + ROW, "", "                End of test %date", "", ""], "report")
    check_equal(lines[7 + len(HEADING)], rows, "report rows are the console rows")
    check_equal(lines[4][0][-24:], console[1][0][-24:], "start date is the title's")
    check_equal(lines[-3][0], console[-4][0], "end of test line")


# (size argument, address-space limit): 512 MB for x fits under 768 MB but y does not;
# 64 MB for x alone is already too much under 48 MB, where the default 4 MB arrays fit.
LIMITS = [("1001", 768 << 20), ("121", 48 << 20)]


def case_allocation_failure(o):
    for size, limit in LIMITS:
        def limited(limit=limit):
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        with harness.Scratch("streampacer") as scratch:
            run = o.program.run(scratch.path, ["N", size], stdin=b"\n", timeout=120,
                                preexec=limited)
            what = f"size {size} under a {limit >> 20} MB limit"
            check_equal(run.rc, 1, f"exit status, {what}")
            check_equal(run.out, f"\n{HASHES}\n ERROR WILL EXIT\n Press Enter\n",
                        f"console, {what}")
            check_equal(run.err, "", f"standard error, {what}")
            check_equal(scratch.file("streampacer.txt"), " " + "#" * 53 + "\n\n",
                        f"results file, {what}")


if __name__ == "__main__":
    harness.main({"report": case_report,
                  "open_failure": lambda o: memory_checks.case_open_failure(o, "streampacer.txt"),
                  "allocation_failure": case_allocation_failure})

"""End-to-end tests of one stridepacer build: the console and results-file layouts, ten
verified rows, the exit statuses and the results-file failure."""

import harness
import memory_checks
from harness import check, check_equal, match_lines

ROW = "%8d%7d%7d%7d%7d%7d%7d"
KBYTES = [16, 32, 64, 128, 256, 512, 1024, 4096, 16384, 65536]
HEADING = ["    Reading Speed 4 Byte Words in MBytes/Second",
           "  Memory  Inc32  Inc16   Inc8   Inc4   Inc2   Read",
           "  KBytes  Words  Words  Words  Words  Words    All", ""]


def case_report(o):
    # Arguments change nothing: the prompt is always shown.
    run, report = memory_checks.run_report(o, "stridepacer.txt", ["N"])
    head, cpu_block, tail = harness.split_console_details(run.out, "console", " " + "#" * 42)
    check_equal(head, "\n", "console before the hash line")
    check("Wrong result" not in run.out, "a row failed its check:\n" + run.out)
    console = match_lines(tail, [f"    Stridepacer {o.label} %date", " "] + HEADING + [
        "%+" + ROW, "",
        " Type additional information to include in stridepacer.txt - Press Enter", ""],
        "console")
    rows = console[2 + len(HEADING)]
    memory_checks.check_rows(rows, ROW, KBYTES)

    before, block = memory_checks.split_report(report)
    check_equal(block, cpu_block, "report and console show the same cpuinfo block")
    lines = match_lines(before, [
        " " + "#" * 53, "", f"   Stridepacer {o.label} %date", " "] + HEADING + [
        "%+" + ROW, "", "        End of test %date", "", ""], "report")
    check_equal(lines[4 + len(HEADING)], rows, "report rows are the console rows")
    check_equal(lines[2][0][-24:], console[0][0][-24:], "title date")


if __name__ == "__main__":
    harness.main({"report": case_report,
                  "open_failure": lambda o: memory_checks.case_open_failure(o, "stridepacer.txt")})

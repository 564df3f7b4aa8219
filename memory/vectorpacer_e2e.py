"""End-to-end tests of the vectorpacer build: the console and results-file layouts, ten rows
without an error note, the exit statuses and the results-file failure."""

import harness
import memory_checks
from harness import check, check_equal, match_lines

ROW = "%8d%7d%7d%7d%7d%7d%7d"
KBYTES = [16, 32, 64, 128, 256, 512, 1024, 4096, 16384, 65536]
HEADING = ["       Vector Reading Speed in MBytes/Second",
           "  Memory  Float v=v+s*v  Int v=v+v+s   Neon v=v+v",
           "  KBytes   Norm   Neon   Norm   Neon  Float    Int", ""]


def case_report(o):
    # Arguments change nothing: the prompt is always shown.
    run, report = memory_checks.run_report(o, "vectorpacer.txt", ["N"])
    check("From File" not in run.out, "the console shows no system description")
    check("errors detected" not in run.out, "results differed:\n" + run.out)
    console = match_lines(run.out, [
        "", " " + "#" * 45, "", f"  Vectorpacer Test {o.label} %date", ""] + HEADING + [
        "%+" + ROW, "", "       End of test %date", "",
        "Type additional information to include in vectorpacer.txt - Press Enter", ""],
        "console")
    rows = console[5 + len(HEADING)]
    memory_checks.check_rows(rows, ROW, KBYTES)

    before, _ = memory_checks.split_report(report)
    lines = match_lines(before, [
        " " + "#" * 46, "", f"  Vectorpacer Test {o.label} %date", ""] + HEADING + [
        "%+" + ROW, "", "       End of test %date", "", ""], "report")
    check_equal(lines[4 + len(HEADING)], rows, "report rows are the console rows")
    check_equal(lines[2], console[3], "title line")
    check_equal(lines[-3], console[-4], "end of test line")


if __name__ == "__main__":
    harness.main({"report": case_report,
                  "open_failure": lambda o: memory_checks.case_open_failure(o, "vectorpacer.txt")})

"""Checks shared by the end-to-end tests of the three memory programs: the run that answers
the closing prompt and appends to an earlier results file, and the results-file failure."""

import os

import harness
from harness import check, check_equal, numbers

EARLIER = "An earlier report\n"
NOTE = b"Pi 3B+ at 1400 MHz, heatsink\n"
ENTRY = "Additional information - Pi 3B+ at 1400 MHz, heatsink\n\n"


def run_report(o, results_name, args):
    """Runs the program once in a scratch folder holding an earlier report and answers the
    prompt. Returns the run and the new report, which must follow the earlier one."""
    with harness.Scratch(results_name.split(".")[0]) as scratch:
        with open(os.path.join(scratch.path, results_name), "w") as f:
            f.write(EARLIER)
        run = o.program.run(scratch.path, args, stdin=NOTE)
        check_equal(run.rc, 1, "exit status after a normal run")
        check_equal(run.err, "", "standard error")
        text = scratch.file(results_name)
        check(text.startswith(EARLIER), "the run appends to the earlier report")
        check_equal(scratch.listing(), [results_name], "files left in the folder")
        return run, text[len(EARLIER):]


def split_report(report):
    """The report before its system description (with the empty line that precedes the
    heading) and the cpuinfo block; the report must end with the typed note."""
    before, block, after = harness.split_report_details(report, "report")
    check_equal(after, ENTRY, "text after the system description")
    return before, block


def check_rows(rows, pattern, kbytes):
    """Rows matching the pattern with the expected sizes in their first column."""
    check_equal([numbers(pattern, r)[0] for r in rows], kbytes, "KBytes column")
    for r in rows:
        check(all(v >= 0 for v in numbers(pattern, r)), f"negative rate in {r!r}")


def case_open_failure(o, results_name):
    """A folder in the place of the results file: the program's line, the one naming the file
    and the reason, a wait for a key, status 3."""
    with harness.Scratch(results_name.split(".")[0]) as scratch:
        os.mkdir(os.path.join(scratch.path, results_name))
        for stdin in (b"\n", None):
            run = o.program.run(scratch.path, ["N", "1001"], stdin=stdin, timeout=120)
            check_equal(run.rc, harness.FILE_FAILURE_STATUS, "exit status")
            check_equal(run.out, "Cannot open results file \n\n%s\n Press Enter\n"
                        % harness.open_failure_line(results_name), "console")
            check_equal(run.err, "", "standard error")
            check_equal(scratch.listing(), [results_name], "files in the folder")
            check_equal(os.listdir(os.path.join(scratch.path, results_name)), [],
                        "nothing written")

"""End-to-end tests of one whetstone build: every console and report line, the one-pass
result values, the calibration rule as the run printed it, appending, the closing prompt and
the results-file failure path."""

import harness
from harness import check, check_equal, match_lines, numbers

HEADINGS = ["N1 floating point", "N2 floating point", "N3 if then else  ", "N4 fixed point   ",
            "N5 sin,cos etc.  ", "N6 floating point", "N7 assignments   ", "N8 exp,sqrt etc. "]
MFLOPS_SECTIONS = {1, 2, 6}
# One-pass results as "%24.17f" (see whets_test.cpp for where the values come from).
COMMON = {3: "1.00000000000000000", 4: "12.00000000000000000", 5: "0.49904659390449524",
          7: "3.00000000000000000", 8: "0.75110864639282227"}
RESULTS = {
    "vfp": {**COMMON, 1: "-1.12475013732910156", 2: "-1.12274742126464844",
            6: "0.99999982118606567"},
    "x87": {**COMMON, 1: "-1.12475025653839111", 2: "-1.12274754047393799",
            6: "0.99999988079071045"},
}
# Operations counted in one pass of each section: inner iterations (weight x 100) times the
# operations of one iteration.
OPERATIONS_PER_PASS = {1: 12 * 100 * 16, 2: 14 * 100 * 96, 3: 345 * 100 * 3, 4: 210 * 100 * 15,
                       5: 32 * 100 * 26, 6: 899 * 100 * 6, 7: 616 * 100 * 3, 8: 93 * 100 * 4}
HALF_TIME_UNIT = 0.0005  # half the last printed digit of a section's seconds (%9.3f)
CALIBRATION_ROW = "%11.2f Seconds %10.0f   Passes (x 100)"
USE_ROW = "Use %d  passes (x 100)"
CONSOLE_MWIPS = "MWIPS            %39.3f%19.3f"
FILE_MWIPS = "MWIPS             %39.3f%20.3f"


def add_options(parser):
    parser.add_argument("--arithmetic", choices=sorted(RESULTS), required=True)


def console_row(section):
    if section in MFLOPS_SECTIONS:
        return HEADINGS[section - 1] + " %24.17f     %9.3f          %9.3f"
    return HEADINGS[section - 1] + " %24.17f               %9.3f%9.3f"


def file_row(section):
    if section in MFLOPS_SECTIONS:
        return HEADINGS[section - 1] + "  %24.17f     %9.3f           %9.3f"
    return HEADINGS[section - 1] + "  %24.17f               %9.3f %9.3f"


def check_results(o, rows, what):
    """The result column shows the one-pass values of the build's arithmetic."""
    for section, values in enumerate(rows, start=1):
        check_equal("%.17f" % values[0], RESULTS[o.arithmetic][section],
                    f"{what}: result of {HEADINGS[section - 1]}")


def check_calibration(rows, use):
    """Pass counts 1, 5, 25, ... until a run over 2 s or ten runs; then about 10 s worth."""
    check(1 <= len(rows) <= 10, f"{len(rows)} calibration runs")
    for i, (seconds, passes) in enumerate(rows):
        check_equal(passes, 5 ** i, f"passes of calibration run {i + 1}")
        if i < len(rows) - 1:
            check(seconds <= 2.005, f"calibration went on after {seconds} s")
    seconds, passes = rows[-1]
    check(seconds >= 1.995 or len(rows) == 10, f"calibration stopped after {seconds} s")
    if seconds > 0.005:
        # the printed time is rounded to 0.01 s
        low, high = int(10 * passes / (seconds + 0.005)), int(10 * passes / (seconds - 0.005))
        check(max(low, 1) - 1 <= use <= max(high, 1) + 1,
              f"{use} passes after {passes} passes in {seconds} s")


def check_section_rates(rows, passes):
    """Each section's MFLOPS or MOPS recomputed from the pass count and the section's printed
    seconds; the tolerance is what the printed time's rounding allows, plus the rate's own
    rounding and single precision."""
    for section, (_, rate, seconds) in enumerate(rows, start=1):
        if seconds <= 2 * HALF_TIME_UNIT:
            continue  # a time too short for its printed digits to say anything
        operations = passes * OPERATIONS_PER_PASS[section]
        fastest = operations / (1e6 * (seconds - HALF_TIME_UNIT))
        slowest = operations / (1e6 * (seconds + HALF_TIME_UNIT))
        slack = 0.0005 + 1e-6 * rate
        check(slowest - slack <= rate <= fastest + slack,
              f"{HEADINGS[section - 1]}: {rate} is not {operations} operations in {seconds} s")


def check_console(o, out, prompted):
    """The whole console output; returns the section rows, MWIPS, the time used and the
    cpuinfo block."""
    head, cpu_block, tail = harness.split_console_details(out, "console", hash_line="")
    groups = match_lines(head, [
        "", "##########################################",
        f"Single Precision C Whetstone Benchmark {o.label}, %date", "",
        "Calibrate", "%+" + CALIBRATION_ROW, "", USE_ROW], "console head")
    calibration = [numbers(CALIBRATION_ROW, r) for r in groups[5]]
    use = numbers(USE_ROW, groups[7][0])[0]
    check_calibration(calibration, use)

    closing = ["A new results file, whets.txt,  will have been created in the same",
               "directory as the .EXE files, if one did not already exist.", ""]
    if prompted:
        closing.append("Type additional information to include in whets.txt - Press Enter")
    closing.append("")
    groups = match_lines(tail, [
        "", "          Single Precision C/C++ Whetstone Benchmark", "",
        "Loop content                  Result              MFLOPS      MOPS   Seconds", ""]
        + [console_row(s) for s in range(1, 9)] + ["", CONSOLE_MWIPS, "", ""] + closing,
        "console tail")
    rows = [numbers(console_row(s), groups[4 + s][0]) for s in range(1, 9)]
    mwips, used = numbers(CONSOLE_MWIPS, groups[14][0])
    check_results(o, rows, "console")
    check_section_rates(rows, use)

    # the rating and the time used follow from the pass count and the section times
    check(abs(used - sum(r[2] for r in rows)) <= 0.005, f"time used {used} is the sections' sum")
    if used > 0.001:
        expected = use * 10 / used
        check(abs(mwips - expected) <= expected * 0.0005 / used + 0.001,
              f"MWIPS {mwips} for {use} passes in {used} s")
    return rows, mwips, used, cpu_block


def check_report(o, report, rows, mwips, used, cpu_block, entry):
    before, block, after = harness.split_report_details(report, "report")
    groups = match_lines(before, [
        "", "##############################################", "",
        f"Whetstone Single Precision C Benchmark  {o.label}, %date", "", "",
        "Loop content                   Result              MFLOPS      MOPS   Seconds", ""]
        + [file_row(s) for s in range(1, 9)] + ["", FILE_MWIPS, "", ""], "report")
    file_rows = [numbers(file_row(s), groups[7 + s][0]) for s in range(1, 9)]
    check_equal(file_rows, rows, "report rows are the console rows")
    check_equal(numbers(FILE_MWIPS, groups[17][0]), [mwips, used], "report MWIPS line")
    check_equal(block, cpu_block, "report and console show the same cpuinfo block")
    check_equal(after, entry, "text after the system description")


def case_report(o):
    with harness.Scratch("whets") as scratch:
        # A run that skips the prompt (and so never reads its input), then one that answers it.
        first = o.program.run_without_input(scratch.path, ["N"])
        check_equal(first.rc, 0, "exit status with N")
        check_equal(first.err, "", "standard error")
        rows, mwips, used, cpu_block = check_console(o, first.out, prompted=False)
        report1 = scratch.file("whets.txt")
        check_report(o, report1, rows, mwips, used, cpu_block, "")
        print(f"{o.label}: MWIPS {mwips:.3f} in {used:.3f} s")

        second = o.program.run(scratch.path, ["x"], stdin=b"Pi 3B at 1200 MHz\n")
        check_equal(second.rc, 0, "exit status after the prompt")
        rows2, mwips2, used2, cpu_block2 = check_console(o, second.out, prompted=True)
        both = scratch.file("whets.txt")
        check(both.startswith(report1), "the second run appends to the first report")
        check_report(o, both[len(report1):], rows2, mwips2, used2, cpu_block2,
                     "Additional information - Pi 3B at 1200 MHz\n\n")
        check_equal(scratch.listing(), ["whets.txt"], "files left in the folder")


def case_open_failure(o):
    harness.check_open_failure(o, "whets.txt", [
        "", "##########################################",
        f"Single Precision C Whetstone Benchmark {o.label}, %date", "",
        "Cannot open results file ", "", harness.open_failure_line("whets.txt"),
        "Press Enter to exit", ""], harness.FILE_FAILURE_STATUS)


if __name__ == "__main__":
    harness.main({"report": case_report, "open_failure": case_open_failure}, add_options)

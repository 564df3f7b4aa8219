"""End-to-end tests of one linpack build: console lines on both streams, the report and its
numeric check, appending, the closing prompt and the results-file failure path."""

import harness
from harness import check, check_equal, match_lines, numbers

EXPECTED = {
    "expectedDoubleArm": ["             1.7", "  7.41628980e-14", "  2.22044605e-16",
                          " -1.49880108e-14", " -1.89848137e-14"],
    "expectedDoubleX86": ["             1.9", "  8.39915160e-14", "  2.22044605e-16",
                          " -6.22835117e-14", " -4.16333634e-14"],
    "expectedSingle": ["             1.6", "  3.80277634e-05", "  1.19209290e-07",
                       " -1.38282776e-05", " -7.51018524e-06"],
}
NAMES = ["norm. resid", "resid      ", "machep     ", "x[0]-1     ", "x[n-1]-1   "]
RESIDUAL_LINE = "%6.1f %17.8e%17.8e%17.8e%17.8e"
TIME_ROW = "%11.5f%11.5f%11.5f%11.2f%11.4f%11.4f"
TIME_HEADING = "      dgefa      dgesl      total     Mflops       unit      ratio"
CALIBRATION_ROW = "%10d times %6.2f seconds"


def add_options(parser):
    parser.add_argument("--expected", choices=sorted(EXPECTED), required=True)
    parser.add_argument("--must-match", action="store_true")
    parser.add_argument("--neon-texts", action="store_true")


def precision(o):
    return "Single" if o.expected == "expectedSingle" else "Double"


def check_console(o, out, prompted):
    """Standard output: heading, residual line, the echo, then the verdict and prompt lines.
    Returns the five check texts the residual line shows."""
    head, cpu_block, tail = harness.split_console_details(out, "console")
    if o.neon_texts:
        heading = [f"{precision(o)} Precision Linpack Benchmark - Linux Version in 'C/C++'", "",
                   o.label]
    else:
        heading = [f"Unrolled {precision(o)} Precision Linpack Benchmark - Linux Version in 'C/C++'",
                   "", f"Optimisation {o.label}"]
    lines = match_lines(head, ["", "##########################################"] + heading + [
        "",
        "norm resid      resid           machep         x[0]-1          x[n-1]-1",
        RESIDUAL_LINE, "", ""], "console head")
    values = numbers(RESIDUAL_LINE, lines[-3][0])
    texts = ["%16.1f" % values[0]] + ["%16.8e" % v for v in values[1:]]
    differs = texts != EXPECTED[o.expected]
    tail_lines = []
    if differs:
        tail_lines.append(" Different numeric results - see linpack.txt")
    tail_lines.append("")
    if prompted:
        tail_lines.append("Type additional information to include in linpack.txt - Press Enter")
    tail_lines.append("")
    match_lines(tail, tail_lines, "console tail")
    return texts, cpu_block


# Operations of one solve of order 100: 2n^3/3 + 2n^2.
OPERATIONS = 2.0 * 100 ** 3 / 3.0 + 2.0 * 100 ** 2
HALF_TIME_UNIT = 0.000005  # half the last printed digit of a time (%11.5f)


def check_row_rates(values, row):
    """A timing row's Mflops, unit and ratio recomputed from its printed total time; the
    tolerance is what the printed time's rounding allows, plus the rate's own rounding."""
    total, mflops, unit, ratio = values[2], values[3], values[4], values[5]
    if total <= 2 * HALF_TIME_UNIT:
        return  # a time too short for its printed digits to say anything
    low, high = total - HALF_TIME_UNIT, total + HALF_TIME_UNIT
    rates = (OPERATIONS / (1e6 * high), OPERATIONS / (1e6 * low))
    slack = 0.005 + 1e-6 * mflops
    check(rates[0] - slack <= mflops <= rates[1] + slack,
          f"Mflops {mflops} is not {OPERATIONS:.0f} operations in {total} s: {row!r}")
    check(abs(unit - 2.0 / mflops) <= 0.00005 + 2.0 * 0.005 / mflops ** 2 + 1e-6 * unit,
          f"unit {unit} is not 2 / Mflops: {row!r}")
    check(low / 0.056 - 0.00005 <= ratio <= high / 0.056 + 0.00005,
          f"ratio {ratio} is not the total time over 0.056 s: {row!r}")


def check_timing(o, err):
    """Standard error: the timing tables, calibration rules and the summary line."""
    groups = match_lines(err, [
        "Times are reported for matrices of order          100",
        "1 pass times for array with leading dimension of  201", "",
        TIME_HEADING, TIME_ROW, "",
        "Calculating matgen overhead", "%+" + CALIBRATION_ROW,
        "Overhead for 1 matgen %12.5f seconds", "",
        "Calculating matgen/dgefa passes for 1 seconds", "%+" + CALIBRATION_ROW,
        "Passes used %10d ", "",
        "Times for array with leading dimension of 201", "", TIME_HEADING,
        TIME_ROW, TIME_ROW, TIME_ROW, TIME_ROW, TIME_ROW,
        "Average                          %11.2f", "",
        "Calculating matgen2 overhead",
        "Overhead for 1 matgen %12.5f seconds", "",
        "Times for array with leading dimension of 200", "", TIME_HEADING,
        TIME_ROW, TIME_ROW, TIME_ROW, TIME_ROW, TIME_ROW,
        "Average                          %11.2f", "", "",
        ("" if o.neon_texts else "Unrolled ") + precision(o) + "  Precision %11.2f Mflops ",
        "", ""], "standard error")

    for rows in (groups[7], groups[11]):
        counts = [numbers(CALIBRATION_ROW, r) for r in rows]
        check(len(counts) <= 20, f"{len(counts)} calibration tries")
        check(counts[0][0] == 10, f"calibration starts at {counts[0][0]}")
        for (count, secs), (following, _) in zip(counts, counts[1:]):
            check(secs <= 1.005, f"calibration went on after {secs} seconds")
            if secs < 0.095:
                check_equal(following, count * 10, f"count after {count} in {secs} s")
            elif secs > 0.105:
                check_equal(following, count * 2, f"count after {count} in {secs} s")
        check(counts[-1][1] >= 1.0 or len(counts) == 20, f"calibration stopped at {counts[-1]}")
    passes = numbers("Passes used %10d ", groups[12][0])[0]
    check(passes >= 1, "passes used")

    for row in [groups[4][0]] + [r[0] for r in groups[17:22] + groups[30:35]]:
        check_row_rates(numbers(TIME_ROW, row), row)

    first = [numbers(TIME_ROW, r[0])[3] for r in groups[17:22]]
    second = [numbers(TIME_ROW, r[0])[3] for r in groups[30:35]]
    averages = [numbers("Average                          %11.2f", groups[i][0])[0]
                for i in (22, 35)]
    summary = numbers(("" if o.neon_texts else "Unrolled ") + precision(o)
                      + "  Precision %11.2f Mflops ", groups[-3][0])[0]
    check_equal("%11.2f" % summary, "%11.2f" % min(averages), "summary is the smaller average")
    return "%10.2f" % min(max([0.0] + first), max([0.0] + second))


def expected_report(o, texts, speed):
    """Pattern lines of one report up to its system description."""
    if o.neon_texts:
        lines = [f" Linpack {precision(o)} Precision Benchmark n @ 100", f" {o.label}, %date"]
        advice = " Compiler #define or values in linpack.c might need to be changed"
    else:
        lines = [f" Linpack {precision(o)} Precision Unrolled Benchmark n @ 100",
                 f" Optimisation {o.label}, %date"]
        advice = " Compiler #define or values in linpack.c might to be changed"
    report = [" ########################################################", ""] + lines + [
        "", f" Speed {speed} MFLOPS", ""]
    expected = EXPECTED[o.expected]
    mismatches = [f" Variable {NAMES[i]} Non-standard result was {texts[i]} instead of {expected[i]}"
                  for i in range(5) if texts[i] != expected[i]]
    if mismatches:
        report += mismatches + ["", advice, ""]
    else:
        report += [" Numeric results were as expected", ""]
    return report + [" ########################################################", "", "", ""]


def check_report(o, report, texts, speed, cpu_block, entry):
    before, block, after = harness.split_report_details(report, "report")
    match_lines(before, expected_report(o, texts, speed), "report")
    check_equal(block, cpu_block, "report and console show the same cpuinfo block")
    check_equal(after, entry, "text after the system description")


def case_report(o):
    with harness.Scratch("linpack") as scratch:
        # A run that skips the prompt, then one that answers it: two reports, appended.
        first = o.program.run(scratch.path, ["N"], stdin=None)
        check_equal(first.rc, 0, "exit status with N")
        texts, cpu_block = check_console(o, first.out, prompted=False)
        speed = check_timing(o, first.err)
        report1 = scratch.file("Linpack.txt")
        check_report(o, report1, texts, speed, cpu_block, "")

        if o.must_match:
            check_equal(texts, EXPECTED[o.expected], f"numeric results of {o.label}")

        second = o.program.run(scratch.path, [], stdin=b"Pi 4B at 1500 MHz, fan on\n")
        check_equal(second.rc, 0, "exit status after the prompt")
        texts2, cpu_block2 = check_console(o, second.out, prompted=True)
        check_equal(texts2, texts, "the same numeric results in both runs")
        speed2 = check_timing(o, second.err)
        both = scratch.file("Linpack.txt")
        check(both.startswith(report1), "the second run appends to the first report")
        check_report(o, both[len(report1):], texts2, speed2, cpu_block2,
                     "Additional information - Pi 4B at 1500 MHz, fan on\n\n")
        check_equal(scratch.listing(), ["Linpack.txt"], "files left in the folder")


def case_open_failure(o):
    harness.check_open_failure(o, "Linpack.txt",
                               "\n Cannot open results file \n\n"
                               + harness.open_failure_line("Linpack.txt") + "\n Press Enter\n\n",
                               harness.FILE_FAILURE_STATUS)


if __name__ == "__main__":
    harness.main({"report": case_report, "open_failure": case_open_failure}, add_options)

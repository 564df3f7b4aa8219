"""End-to-end tests of one livermore build: the console rows and statistics of a whole run,
the report and its checksum verdict, reliability mode, the limit on its seconds, appending,
the closing prompt and the results-file failure path."""

import math
import os
import subprocess
import time

import harness
from harness import check, check_equal, match_lines, numbers

# ---- Tables of the program ----------------------------------------------------------------

SPANS = [
    [1001, 101, 1001, 1001, 1001, 64, 995, 100, 101, 101, 1001, 1000,
     64, 1001, 101, 75, 101, 100, 101, 1000, 101, 101, 100, 1001],
    [101, 101, 101, 101, 101, 32, 101, 100, 101, 101, 101, 100,
     32, 101, 101, 40, 101, 100, 101, 100, 50, 101, 100, 101],
    [27, 15, 27, 27, 27, 8, 21, 14, 15, 15, 27, 26,
     8, 27, 15, 15, 15, 14, 15, 26, 20, 15, 14, 27],
]
BASE_REPS = [
    [7, 67, 9, 14, 10, 3, 4, 10, 36, 34, 11, 12, 36, 2, 1, 25, 35, 2, 39, 1, 1, 11, 8, 5],
    [40, 40, 53, 70, 55, 7, 22, 6, 21, 19, 64, 68, 41, 10, 1, 27, 20, 1, 23, 8, 1, 7, 5, 31],
    [28, 46, 37, 38, 40, 21, 20, 9, 26, 25, 46, 48, 31, 8, 1, 14, 26, 2, 28, 7, 1, 8, 7, 23],
]
OPS = [5, 4, 2, 2, 2, 2, 16, 36, 17, 9, 1, 1, 7, 11, 33, 10, 9, 44, 6, 26, 2, 17, 11, 1]
FACTORS = [1, 2, 8]
WEIGHTS = [1, 2, 1]
DO_SPANS = [471, 90, 19]

# Expected checksums (ARM columns, x86 columns) and the reference for the OK digits.
ARM = [
    [
        "5.114652693224671e+04", "1.539721811668385e+03", "1.000742883066363e+01",
        "5.999250595473891e-01", "4.548871642387267e+03", "4.375116344729986e+03",
        "6.104251075174761e+04", "1.501268005625795e+05", "1.189443609974981e+05",
        "7.310369784325296e+04", "3.342910972650109e+07", "2.907141294167248e-05",
        "1.202533961842805e+11", "3.165553044000335e+09", "3.943816690352044e+04",
        "5.650760000000000e+05", "1.114641772902486e+03", "1.015727037502299e+05",
        "5.421816960147207e+02", "3.040644339351239e+07", "1.597308280710199e+08",
        "2.938604376566697e+02", "3.549900501563623e+04", "5.000000000000000e+02",
    ],
    [
        "5.253344778937972e+02", "1.539721811668385e+03", "1.009741436578952e+00",
        "5.999250595473891e-01", "4.589031939600982e+01", "8.631675645333210e+01",
        "6.345586315784055e+02", "1.501268005625795e+05", "1.189443609974981e+05",
        "7.310369784325296e+04", "3.433560407475758e+04", "7.127569130821465e-06",
        "9.816387810944356e+10", "3.039983465145392e+07", "3.943816690352044e+04",
        "6.480410000000000e+05", "1.114641772902486e+03", "1.015727037502299e+05",
        "5.421816960147207e+02", "3.126205178815431e+04", "7.824524877232093e+07",
        "2.938604376566697e+02", "3.549900501563623e+04", "5.000000000000000e+01",
    ],
    [
        "3.855104502494961e+01", "3.953296986903059e+01", "2.699309089320672e-01",
        "5.999250595473891e-01", "3.182615248447483e+00", "1.120309393467088e+00",
        "2.845720217644024e+01", "2.960543667875005e+03", "2.623968460874250e+03",
        "1.651291227698265e+03", "6.551161335845770e+02", "1.943435981130448e-06",
        "3.847124199949431e+10", "2.923540598672009e+06", "1.108997288134785e+03",
        "5.152160000000000e+05", "2.947368618589361e+01", "9.700646212337041e+02",
        "1.268230698051003e+01", "5.987713249475302e+02", "5.009945671204667e+07",
        "6.109968728263972e+00", "4.850340602749970e+02", "1.300000000000000e+01",
    ],
]
X86 = [
    [
        "5.114652693224706e+04", "1.539721811668509e+03", "1.000742883066623e+01",
        "5.999250595474070e-01", "4.548871642388545e+03", "4.375116344743014e+03",
        "6.104251075174961e+04", "1.501268005627157e+05", "1.189443609975086e+05",
        "7.310369784325988e+04", "3.342910972650531e+07", "2.907141429123183e-05",
        "1.202533961843096e+11", "3.165553044001604e+09", "3.943816690352310e+04",
        "5.650760000000000e+05", "1.114641772903092e+03", "1.015727037502793e+05",
        "5.421816960150400e+02", "3.040644339317274e+07", "1.597308280710857e+08",
        "2.938604376567100e+02", "3.549900501566157e+04", "5.000000000000000e+02",
    ],
    [
        "5.253344778938001e+02", "1.539721811668509e+03", "1.009741436579188e+00",
        "5.999250595474070e-01", "4.589031939602133e+01", "8.631675645345986e+01",
        "6.345586315784150e+02", "1.501268005627157e+05", "1.189443609975086e+05",
        "7.310369784325988e+04", "3.433560407476163e+04", "7.127569145018442e-06",
        "9.816387817138104e+10", "3.039983465147494e+07", "3.943816690352310e+04",
        "6.480410000000000e+05", "1.114641772903092e+03", "1.015727037502793e+05",
        "5.421816960150400e+02", "3.126205178811007e+04", "7.824524877235141e+07",
        "2.938604376567100e+02", "3.549900501566157e+04", "5.000000000000000e+01",
    ],
    [
        "3.855104502494984e+01", "3.953296986903387e+01", "2.699309089321297e-01",
        "5.999250595474070e-01", "3.182615248448272e+00", "1.120309393467599e+00",
        "2.845720217644062e+01", "2.960543667877650e+03", "2.623968460874420e+03",
        "1.651291227698377e+03", "6.551161335846538e+02", "1.943435981782704e-06",
        "3.847124173932906e+10", "2.923540598699676e+06", "1.108997288135067e+03",
        "5.152160000000000e+05", "2.947368618590714e+01", "9.700646212341514e+02",
        "1.268230698051747e+01", "5.987713249471802e+02", "5.009945671206567e+07",
        "6.109968728264795e+00", "4.850340602751676e+02", "1.300000000000000e+01",
    ],
]
REFERENCE = [
    [
        "5.114652693224671e+04", "1.539721811668385e+03", "1.000742883066363e+01",
        "5.999250595473891e-01", "4.548871642387267e+03", "4.375116344729986e+03",
        "6.104251075174761e+04", "1.501268005625798e+05", "1.189443609974981e+05",
        "7.310369784325296e+04", "3.342910972650109e+07", "2.907141294167248e-05",
        "1.202533961842803e+11", "3.165553044000334e+09", "3.943816690352042e+04",
        "5.650760000000000e+05", "1.114641772902486e+03", "1.015727037502300e+05",
        "5.421816960147207e+02", "3.040644339351239e+07", "1.597308280710199e+08",
        "2.938604376566697e+02", "3.549900501563623e+04", "5.000000000000000e+02",
    ],
    [
        "5.253344778937972e+02", "1.539721811668385e+03", "1.009741436578952e+00",
        "5.999250595473891e-01", "4.589031939600982e+01", "8.631675645333210e+01",
        "6.345586315784055e+02", "1.501268005625798e+05", "1.189443609974981e+05",
        "7.310369784325296e+04", "3.433560407475758e+04", "7.127569130821465e-06",
        "9.816387810944345e+10", "3.039983465145393e+07", "3.943816690352042e+04",
        "6.480410000000000e+05", "1.114641772902486e+03", "1.015727037502300e+05",
        "5.421816960147207e+02", "3.126205178815431e+04", "7.824524877232093e+07",
        "2.938604376566697e+02", "3.549900501563623e+04", "5.000000000000000e+01",
    ],
    [
        "3.855104502494961e+01", "3.953296986903059e+01", "2.699309089320672e-01",
        "5.999250595473891e-01", "3.182615248447483e+00", "1.120309393467088e+00",
        "2.845720217644024e+01", "2.960543667875003e+03", "2.623968460874250e+03",
        "1.651291227698265e+03", "6.551161335845770e+02", "1.943435981130448e-06",
        "3.847124199949426e+10", "2.923540598672011e+06", "1.108997288134785e+03",
        "5.152160000000000e+05", "2.947368618589360e+01", "9.700646212337040e+02",
        "1.268230698051003e+01", "5.987713249475302e+02", "5.009945671204667e+07",
        "6.109968728263972e+00", "4.850340602749970e+02", "1.300000000000000e+01",
    ],
]


def outer_loop_ops(k, n):
    """Operations of one outer loop of kernel k over span n (kernel 16 counts its own)."""
    return {2: n - 4, 4: 3 * ((n - 5) // 5) + 3, 5: n - 1, 6: n * ((n - 1) // 2),
            8: 2 * n - 2, 11: n - 1, 15: 5 * n - 5, 18: 5 * n - 5, 21: 625 * n,
            23: 5 * n - 5, 24: n - 1}.get(k, n)


def agreeing_digits(reference, checksum):
    if reference * checksum < 0:
        return 0
    if reference == checksum:
        return 16
    ratio = min(abs(reference), abs(checksum)) / max(abs(reference), abs(checksum))
    return int(abs(math.log10(abs(1 - ratio))) + 0.5)


# ---- Console ------------------------------------------------------------------------------

BANNER = ["L.L.N.L. 'C' KERNELS: MFLOPS   P.C.  VERSION 4.0", ""]
OVERHEAD_ROW = "%10d times %6.2f seconds"
CALIBRATION_ROW = "Loop count %10d %5.2f seconds"
KERNEL_ROW = "%2d %3d x%4d %2d %13.6e %5.2f%8.2f %4d %22.15e %2d"
HEADINGS = ["Kernel       Floating Pt ops",
            "No  Passes E No    Total      Secs.  MFLOPS Span     Checksums          OK",
            "------------ -- ------------- ----- ------- ---- ---------------------- --"]
STATISTICS = ["                     Maximum   Rate%8.2f ",
              "                     Average   Rate%8.2f ",
              "                     Geometric Mean%8.2f ",
              "                     Harmonic  Mean%8.2f ",
              "                     Minimum   Rate%8.2f ", "",
              "                     Do Span   %4d", ""]
PROMPT = "Type additional information to include in LLloops.txt - Press Enter"


def add_options(parser):
    parser.add_argument("--expected", choices=["arm", "x86"], required=True)
    parser.add_argument("--must-match", action="store_true")
    # the checksums (part/kernel, as in 1/6) a build is known not to reproduce: exactly these
    # differ from its table, so one more or one fewer fails
    parser.add_argument("--differing", nargs="+", default=None, metavar="PART/KERNEL")


def expected_table(o):
    return ARM if o.expected == "arm" else X86


def check_doubling(counts, start, factor_when_short, short_below, stop_above, what):
    """Trial rows (count, seconds): the first count, the growth rule, at most 20 trials."""
    check(1 <= len(counts) <= 20, f"{what}: {len(counts)} trials")
    check_equal(counts[0][0], start, f"{what}: first count")
    for (count, secs), (following, _) in zip(counts, counts[1:]):
        check(secs <= stop_above + 0.005, f"{what}: went on after {secs} seconds")
        if secs < short_below - 0.005:
            check_equal(following, count * factor_when_short, f"{what}: count after {count}")
        elif secs > short_below + 0.005:
            check_equal(following, count * 2, f"{what}: count after {count}")


def weighted_means(rates, weights):
    """Average, and where every rate is positive the geometric and harmonic means."""
    total = sum(weights)
    means = [sum(w * r for w, r in zip(weights, rates)) / total]
    if min(rates) > 0:
        means.append(math.exp(sum(w * math.log(r) for w, r in zip(weights, rates)) / total))
        means.append(total / sum(w / r for w, r in zip(weights, rates)))
    return means


def check_statistics(lines, rates, spans, weights, do_span, what):
    """The statistics lines of some kernel rows (rates as printed, with their weights). Each
    printed rate stands for a rate within 0.005 of it, and every mean grows with each rate:
    the program's means, printed to 0.01, lie between the means of the rates so bounded."""
    values = [numbers(STATISTICS[i], lines[i][0])[0] for i in range(5)]
    maximum, average, geometric, harmonic, minimum = values
    check_equal("%8.2f" % maximum, "%8.2f" % max([0.0] + rates), f"{what}: maximum")
    check_equal("%8.2f" % minimum, "%8.2f" % min(rates), f"{what}: minimum")
    total = sum(weights)
    low = weighted_means([r - 0.005 for r in rates], weights)
    high = weighted_means([r + 0.005 for r in rates], weights)
    if min(rates) > 0 and len(low) == 1:  # a rate printed as 0.00 may stand for one near 0
        low += [0.0, 0.0]
    printed = [average, geometric, harmonic] if len(high) == 3 else [average]
    for name, got, least, most in zip(["average", "geometric mean", "harmonic mean"],
                                      printed, low, high):
        check(least - 0.005 - 1e-9 <= got <= most + 0.005 + 1e-9,
              f"{what}: {name} {got}, the rows give {least:.4f} to {most:.4f}")
    check_equal(numbers(STATISTICS[6], lines[6][0])[0], do_span, f"{what}: Do Span")
    check_equal(sum(s * w for s, w in zip(spans, weights)) // total, do_span, f"{what}: spans")


def check_overhead(overhead, loops, seconds):
    """The cost of one outer loop is the least of five measurements at the last trial's count,
    the printed one among them (the rule itself is unit-tested on a scripted clock): positive,
    and no more than the last trial's seconds over its loops, within the rounding of the
    printed seconds (%6.2f) and of the printed cost's five digits."""
    high = (seconds + 0.005) / loops
    check(0 < overhead <= high * (1 + 1e-4),
          f"overhead {overhead} s a loop is more than {seconds} s over {loops} loops")


def check_console(o, out, reliable, prompted):
    """A whole run's console output. Returns the rows (one list of number lists per part),
    the overall statistics and the cpuinfo block."""
    head, cpu_block, tail = harness.split_console_details(out, "console")
    groups = match_lines(head, BANNER + [f"Optimisation  {o.label}", "",
                                         "Calculating outer loop overhead", "%+" + OVERHEAD_ROW,
                                         "Overhead for each loop %12.4e seconds", "", ""],
                         "console head")
    run_secs = o.run_secs
    trials = [numbers(OVERHEAD_ROW, line) for line in groups[5]]
    check_doubling(trials, 1000, 10, run_secs / 50, 0.2, "overhead")
    check(trials[-1][1] >= 0.195 or len(trials) == 20, f"overhead stopped at {trials[-1]}")
    check_overhead(numbers("Overhead for each loop %12.4e seconds", groups[6][0])[0], *trials[-1])

    patterns = []
    for part in range(3):
        patterns += [f"Calibrating part {part + 1} of 3", "", "%+" + CALIBRATION_ROW, "",
                     "Loops  200 x %2d x Passes" % FACTORS[part], ""] + HEADINGS
        patterns += [KERNEL_ROW] * 24 + [""] + STATISTICS
    patterns += ["                Overall", "", "                Part 1 weight 1",
                 "                Part 2 weight 2", "                Part 3 weight 1", ""]
    patterns += STATISTICS + [""]
    if prompted:
        patterns.append(PROMPT)
    patterns.append("")
    groups = match_lines(tail, patterns, "console parts")

    rows, at = [], 0
    for part in range(3):
        factor = FACTORS[part]
        trials = [numbers(CALIBRATION_ROW, line) for line in groups[at + 2]]
        check_doubling(trials, 4 * factor, 4, run_secs / 5, 1e9, f"part {part + 1} calibration")
        at += 9
        part_rows = [numbers(KERNEL_ROW, groups[at + k][0]) for k in range(24)]
        at += 24
        for k, row in enumerate(part_rows, start=1):
            number, base, repeats, ops, total, secs, mflops, span, checksum, digits = row
            what = f"part {part + 1} kernel {k}"
            check_equal((number, base, ops, span),
                        (k, BASE_REPS[part][k - 1], OPS[k - 1], SPANS[part][k - 1]), what)
            check(repeats >= 1, f"{what}: {repeats} repetitions")
            # a kernel's time is never below zero, and its rate follows from the row
            check(secs >= 0 and mflops > 0, f"{what}: {secs} seconds, {mflops} MFLOPS")
            if secs >= 0.01:
                # the seconds are rounded to 0.01, the operations to seven digits
                fastest = total * (1 + 1e-6) / 1e6 / (secs - 0.005)
                slowest = total * (1 - 1e-6) / 1e6 / (secs + 0.005)
                check(slowest - 0.005 <= mflops <= fastest + 0.005,
                      f"{what}: {mflops} MFLOPS for {total} operations in {secs} seconds")
            if k != 16:
                flops = repeats * (base * 200 * factor * outer_loop_ops(k, span)) * ops
                check_equal("%13.6e" % total, "%13.6e" % flops, f"{what}: operations")
            else:
                check(total > 0, f"{what}: operations")
            reference = float(REFERENCE[part][k - 1])
            computed = agreeing_digits(reference, checksum)
            check(0 <= digits <= 16 and abs(digits - computed) <= 1,
                  f"{what}: {digits} agreeing digits, the checksum gives {computed}")
        rows.append(part_rows)
        stats = groups[at + 1:at + 8]
        check_statistics(stats, [r[6] for r in part_rows], [r[7] for r in part_rows],
                         [1] * 24, DO_SPANS[part], f"part {part + 1}")
        at += 9
    overall = groups[at + 6:at + 13]
    all_rates = [r[6] for part_rows in rows for r in part_rows]
    all_spans = [r[7] for part_rows in rows for r in part_rows]
    weights = [WEIGHTS[part] for part in range(3) for _ in range(24)]
    check_statistics(overall, all_rates, all_spans, weights, 167, "overall")
    return rows, [numbers(STATISTICS[i], overall[i][0])[0] for i in range(5)], cpu_block


def differing_rows(o, rows):
    """(part, kernel, checksum text) of every row whose checksum is not the expected text."""
    table = expected_table(o)
    found = []
    for part, part_rows in enumerate(rows):
        for k, row in enumerate(part_rows, start=1):
            text = "%22.15e" % row[8]
            if text.strip() != table[part][k - 1]:
                found.append((part, k, text))
    return found


# ---- Report -------------------------------------------------------------------------------

def mflops_lines(rows):
    """Patterns of the report's two lines of part 1 MFLOPS, from the console rows."""
    forms = ["%7.1f" if row[6] < 10000 else "%7.0f" for row in rows[0]]
    return ["".join(forms[:12]), "".join(forms[12:])]


def check_report_numbers(lines, rows, overall):
    values = numbers(mflops_lines(rows)[0], lines[0]) + numbers(mflops_lines(rows)[1], lines[1])
    for k, (got, row) in enumerate(zip(values, rows[0]), start=1):
        check(abs(got - row[6]) <= 0.51 if row[6] >= 10000 else abs(got - row[6]) <= 0.051,
              f"report MFLOPS of kernel {k}: {got}, console {row[6]}")
    ratings = numbers("%8.1f%8.1f%8.1f%8.1f%8.1f", lines[2])
    for name, got, console in zip(["maximum", "average", "geomean", "harmean", "minimum"],
                                  ratings, overall):
        check(abs(got - console) <= 0.051, f"overall {name}: report {got}, console {console}")


def report_head(o, reliable):
    lines = [" #####################################################", "",
             f" Livermore Loops Benchmark {o.label} via C/C++ %date", ""]
    if reliable:
        lines += [" Reliability test %3.0f seconds each loop x 24 x 3" % o.run_secs, ""]
    return lines


def report_tail(rows):
    return [" MFLOPS for 24 loops"] + mflops_lines(rows) + [
        "", " Overall Ratings", " Maximum Average Geomean Harmean Minimum",
        "%8.1f%8.1f%8.1f%8.1f%8.1f", ""]


def check_report(o, report, rows, overall, cpu_block, entry, reliable):
    before, block, after = harness.split_report_details(report, "report")
    table = expected_table(o)
    differing = differing_rows(o, rows)
    lines = report_head(o, reliable)
    if reliable:
        for part in range(3):
            lines += [f" Part {part + 1} of 3 start at %date", ""]
            lines += [" Section %d Test %2d pass     1 Non-standard result was %s expected %22s"
                      % (p + 1, k, text, table[p][k - 1])
                      for p, k, text in differing if p == part]
        if differing:
            lines += ["", " Numeric results were consistent with first", ""]
        else:
            lines += [" Numeric results were as expected", ""]
        lines += report_tail(rows)
    else:
        lines += report_tail(rows)
        lines += [" Section %d Test %2d Non-standard result was %s expected %22s"
                  % (p + 1, k, text, table[p][k - 1]) for p, k, text in differing]
        if not differing:
            lines.append(" Numeric results were as expected")
        elif o.expected == "x86":
            lines.append(" Compiler #define or values in LLloops might to be changed")
        else:
            lines += ["", " Compiler #define or values in LLloops might to be changed"]
        lines.append("")
    lines += [" ########################################################", "", "", ""]
    groups = match_lines(before, lines, "report")
    at = lines.index(" MFLOPS for 24 loops")
    check_report_numbers([groups[at + 1][0], groups[at + 2][0], groups[at + 6][0]], rows, overall)
    check_equal(block, cpu_block, "report and console show the same cpuinfo block")
    check_equal(after, entry, "text after the system description")
    return differing


def check_checksums(o, differing, what):
    """Prints for the test log how many checksums match the table this build carries, and
    checks which differ: none with --must-match, exactly those named with --differing."""
    names = [f"{p + 1}/{k}" for p, k, _ in differing]
    print(f"{what}: {72 - len(differing)} of 72 checksums as expected ({o.expected} table); "
          f"differing: {', '.join(names) or 'none'}")
    if o.must_match:
        check_equal(differing, [], f"checksums of {o.label}")
    if o.differing is not None:
        check_equal(names, o.differing, f"checksums of {o.label} that differ from the table")


# ---- Cases --------------------------------------------------------------------------------

def case_report(o):
    """A whole normal-mode run that answers the closing prompt."""
    o.run_secs = 1
    with harness.Scratch("livermore") as scratch:
        started = time.monotonic()
        run = o.program.run(scratch.path, [], stdin=b"Pi 2 at 900 MHz, heatsink\n")
        print(f"run took {time.monotonic() - started:.1f} s")
        check_equal(run.rc, 0, "exit status")
        check_equal(run.err, "", "standard error")
        rows, overall, cpu_block = check_console(o, run.out, reliable=False, prompted=True)
        report = scratch.file("LLloops.txt")
        differing = check_report(o, report, rows, overall, cpu_block,
                                 "Additional information - Pi 2 at 900 MHz, heatsink\n\n",
                                 reliable=False)
        check_checksums(o, differing, "normal mode")
        check_equal(scratch.listing(), ["LLloops.txt"], "files left in the folder")


def case_reliability(o):
    """Reliability mode with 1 second per kernel: every repetition compared, no prompt."""
    o.run_secs = 1
    with harness.Scratch("livermore") as scratch:
        started = time.monotonic()
        run = o.program.run(scratch.path, ["N", "1"], stdin=None)
        print(f"run took {time.monotonic() - started:.1f} s")
        check_equal(run.rc, 0, "exit status")
        check_equal(run.err, "", "standard error")
        check(" ERRORS" not in run.out, "a repetition's checksum differed from the first")
        rows, overall, cpu_block = check_console(o, run.out, reliable=True, prompted=False)
        report = scratch.file("LLloops.txt")
        check("Different result" not in report, "no repetition differs from its first")
        differing = check_report(o, report, rows, overall, cpu_block, "", reliable=True)
        check_checksums(o, differing, "reliability mode")
        check_equal(scratch.listing(), ["LLloops.txt"], "files left in the folder")


def case_reliability_limit(o):
    """N 100 runs a minute per kernel: its heading, appended to an earlier report, then the
    run is stopped."""
    o.run_secs = 60
    earlier = "An earlier report\n"
    with harness.Scratch("livermore") as scratch:
        path = os.path.join(scratch.path, "LLloops.txt")
        with open(path, "w") as f:
            f.write(earlier)
        command = o.program.prefix + [o.program.exe, "N", "100"]
        proc = subprocess.Popen(command, cwd=scratch.path, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 120
            text = ""
            while "each loop" not in text and time.monotonic() < deadline:
                check(proc.poll() is None, f"the program ended with status {proc.returncode}")
                time.sleep(0.05)
                text = scratch.file("LLloops.txt")
        finally:
            proc.kill()
            proc.wait()
        text = scratch.file("LLloops.txt")
        check(text.startswith(earlier), "the run appends to the earlier report")
        lines = text[len(earlier):].split("\n")
        match_lines("\n".join(lines[:6]), report_head(o, reliable=True), "heading")
        check_equal(lines[4], " Reliability test  60 seconds each loop x 24 x 3", "heading")
        # the run may have reached the first part before it was stopped
        rest = lines[6:]
        check(rest == [""] or (len(rest) == 3 and rest[1:] == ["", ""] and
                               harness.line_matches(" Part 1 of 3 start at %date", rest[0])),
              f"after the heading: {rest!r}")


def case_open_failure(o):
    harness.check_open_failure(o, "LLloops.txt", "\n".join(BANNER) + f"\nOptimisation  {o.label}\n\n"
                               " Cannot open results file LLloops.txt\n\n"
                               + harness.open_failure_line("LLloops.txt") + "\n Press Enter\n\n",
                               harness.FILE_FAILURE_STATUS)


if __name__ == "__main__":
    harness.main({"report": case_report, "reliability": case_reliability,
                  "reliability_limit": case_reliability_limit,
                  "open_failure": case_open_failure}, add_options)

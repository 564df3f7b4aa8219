"""End-to-end tests of one dhrystone build: every console and report line, the calibration
rule as the run printed it, the twenty checks, appending, the prompt (and that "n" never reads
the input), the results-file failure path, and the two compilation units kept apart."""

import re
import subprocess

import harness
from harness import check, check_equal, match_lines, numbers

BATCH_ROW = "%12.0f runs %6.2f seconds "
ARRAY_ROW = "Arr_1_Glob[8]: O.K.  7  Arr_2_Glob8/7: O.K.  %10d"
PTR_ROW = "Ptr_Glob->              Ptr_Comp:       *    %d"
NEXT_PTR_ROW = "Next_Ptr_Glob->         Ptr_Comp:       *    %d same as above"
FINAL_VALUES = [
    "Int_Glob:      O.K.  5  Bool_Glob:     O.K.  1",
    "Ch_1_Glob:     O.K.  A  Ch_2_Glob:     O.K.  B",
    ARRAY_ROW,
    PTR_ROW,
    "  Discr:       O.K.  0  Enum_Comp:     O.K.  2",
    "  Int_Comp:    O.K.  17 Str_Comp:      O.K.  DHRYSTONE PROGRAM, SOME STRING",
    NEXT_PTR_ROW,
    "  Discr:       O.K.  0  Enum_Comp:     O.K.  1",
    "  Int_Comp:    O.K.  18 Str_Comp:      O.K.  DHRYSTONE PROGRAM, SOME STRING",
    "Int_1_Loc:     O.K.  5  Int_2_Loc:     O.K.  13",
    "Int_3_Loc:     O.K.  7  Enum_Loc:      O.K.  1  ",
    "Str_1_Loc:                             O.K.  DHRYSTONE PROGRAM, 1'ST STRING",
    "Str_2_Loc:                             O.K.  DHRYSTONE PROGRAM, 2'ND STRING",
    "",
]
TOO_SMALL = ["Measured time too small to obtain meaningful results",
             "Please increase number of runs", ""]
CONSOLE_RATINGS = ["Nanoseconds one Dhrystone run: %12.2f",
                   "Dhrystones per Second:         %12.0f",
                   "VAX  MIPS rating =             %12.2f"]
FILE_RATINGS = [" Nanoseconds one Dhrystone run: %12.2f",
                " Dhrystones per Second:         %12.0f",
                " VAX MIPS rating =              %12.2f"]
PROMPT = "Type additional information to include in Dhry.txt - Press Enter"
HASHES = " #####################################################"
# Procedures of dhry_2 that main in dhry_1 calls.
SECOND_UNIT_CALLS = ["Proc_6", "Proc_7", "Proc_8", "Func_1", "Func_2"]


def add_options(parser):
    parser.add_argument("--objdump", default="objdump")


def heading(label):
    """Console lines up to the final values, the batch rows among them."""
    return ["##########################################", "",
            "Dhrystone Benchmark, Version 2.1 (Language: C or C++)", "",
            f"Optimisation    {label}", "Register option not selected", "",
            "%+" + BATCH_ROW, "", "Final values (* implementation-dependent):", ""]


def check_batches(batches):
    """10000 runs first; ten times as many after a batch under 0.05 s, else twice as many;
    stop after a batch over 2 s or after ten batches."""
    check(1 <= len(batches) <= 10, f"{len(batches)} batches")
    check_equal(batches[0][0], 10000, "runs of the first batch")
    for (runs, seconds), (following, _) in zip(batches, batches[1:]):
        check(seconds <= 2.005, f"calibration went on after {seconds} s")
        if seconds < 0.045:
            check_equal(following, runs * 10, f"runs after {runs} in {seconds} s")
        elif seconds > 0.055:
            check_equal(following, runs * 2, f"runs after {runs} in {seconds} s")
        else:  # printed 0.05: either side of the limit
            check(following in (runs * 2, runs * 10), f"runs after {runs} in {seconds} s")
    check(batches[-1][1] >= 1.995 or len(batches) == 10, f"calibration stopped at {batches[-1]}")


def check_console(o, out, prompted):
    """The whole console output. Returns the last batch, the ratings (None when the time was
    too small) and the cpuinfo block."""
    prompt = [PROMPT] if prompted else []
    if "\nFrom File /proc/cpuinfo\n" in out:
        head, cpu_block, tail = harness.split_console_details(out, "console", hash_line="")
        rating_groups = match_lines(tail, [""] + CONSOLE_RATINGS + [""] + prompt + [""],
                                    "console ratings")
        ratings = [numbers(p, rating_groups[1 + i][0])[0] for i, p in enumerate(CONSOLE_RATINGS)]
        groups = match_lines(head, heading(o.label) + FINAL_VALUES, "console head")
    else:
        cpu_block, ratings = None, None
        groups = match_lines(out, heading(o.label) + FINAL_VALUES + TOO_SMALL + prompt + [""],
                             "console")

    batches = [numbers(BATCH_ROW, row) for row in groups[7]]
    check_batches(batches)
    runs, seconds = batches[-1]
    values = len(heading(o.label))  # index of the first final values line
    check_equal(numbers(ARRAY_ROW, groups[values + 2][0])[0], runs + 10, "Arr_2_Glob[8][7]")
    address = numbers(PTR_ROW, groups[values + 3][0])[0]
    check_equal(numbers(NEXT_PTR_ROW, groups[values + 6][0])[0], address, "the two Ptr_Comp")
    if ratings is None:
        check(seconds <= 2.005, f"no ratings after a last batch of {seconds} s")
    else:
        check(seconds >= 1.995, f"ratings after a last batch of {seconds} s")
        check_ratings(ratings, runs, seconds)
    return (runs, seconds), ratings, cpu_block


HALF_TIME_UNIT = 0.005  # half the last printed digit of a batch's seconds (%6.2f)


def check_ratings(ratings, runs, seconds):
    """The three ratings against each other and recomputed from the last batch's runs and its
    printed seconds, within the rounding of the printed figures."""
    nanoseconds, per_second, vax_mips = ratings
    check(abs(vax_mips - per_second / 1757) <= 0.006, f"VAX MIPS {vax_mips}")
    check(abs(nanoseconds * per_second / 1e9 - 1) <= 0.005 / nanoseconds + 0.5 / per_second,
          f"{nanoseconds} ns for {per_second} runs per second")
    check(abs(runs / per_second - seconds) <= 0.006, f"{runs} runs in {seconds} s")
    low, high = seconds - HALF_TIME_UNIT, seconds + HALF_TIME_UNIT
    check(low * 1e9 / runs - 0.005 <= nanoseconds <= high * 1e9 / runs + 0.005,
          f"{nanoseconds} ns is not {seconds} s over {runs} runs")
    check(runs / high - 0.5 <= per_second <= runs / low + 0.5,
          f"{per_second} per second is not {runs} runs in {seconds} s")
    check(runs / high / 1757 - 0.005 <= vax_mips <= runs / low / 1757 + 0.005,
          f"VAX MIPS {vax_mips} is not {runs} runs in {seconds} s over 1757")


def check_report(o, report, ratings, cpu_block, entry):
    """One run's part of Dhry.txt: the report and the system description when there were
    ratings, then the additional information entry."""
    if ratings is None:
        check_equal(report, entry, "results file after a run without ratings")
        return
    before, block, after = harness.split_report_details(report, "report")
    groups = match_lines(before, [HASHES, "", f" Dhrystone Benchmark 2.1 {o.label}, %date", ""]
                         + FILE_RATINGS + ["", " Numeric results were correct", "", HASHES,
                                           "", ""], "report")
    check_equal([numbers(p, groups[4 + i][0])[0] for i, p in enumerate(FILE_RATINGS)], ratings,
                "report ratings are the console ones")
    check_equal(block, cpu_block, "report and console show the same cpuinfo block")
    check_equal(after, entry, "text after the system description")


def case_report(o):
    with harness.Scratch("dhry") as scratch:
        # "n" skips the prompt: the program ends without reading its input.
        first = o.program.run_without_input(scratch.path, ["n"])
        check_equal(first.rc, 0, "exit status with n")
        check_equal(first.err, "", "standard error")
        batch, ratings, cpu_block = check_console(o, first.out, prompted=False)
        report1 = scratch.file("Dhry.txt")
        check_report(o, report1, ratings, cpu_block, "")
        if ratings:
            print(f"{o.label}: VAX MIPS {ratings[2]:.2f}, {batch[0]:.0f} runs in {batch[1]:.2f} s")

        second = o.program.run(scratch.path, [], stdin=b"Pi Zero at 1000 MHz\n")
        check_equal(second.rc, 0, "exit status after the prompt")
        batch2, ratings2, cpu_block2 = check_console(o, second.out, prompted=True)
        both = scratch.file("Dhry.txt")
        check(both.startswith(report1), "the second run appends to the first report")
        check_report(o, both[len(report1):], ratings2, cpu_block2,
                     "Additional information - Pi Zero at 1000 MHz\n\n")
        check_equal(scratch.listing(), ["Dhry.txt"], "files left in the folder")


def case_open_failure(o):
    harness.check_open_failure(o, "Dhry.txt", " Can not open Dhry.txt\n\n"
                               + harness.open_failure_line("Dhry.txt") + "\n Press Enter\n\n",
                               harness.FILE_FAILURE_STATUS,
                               runs=(([], b"\n"), (["n"], None)))


def case_separate_units(o):
    """main (dhry_1) calls the procedures of dhry_2 rather than having them inlined: the
    compiler saw neither unit while compiling the other."""
    listing = subprocess.run([o.objdump, "-d", "-C", "--no-show-raw-insn", o.exe],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True,
                             text=True).stdout
    body = re.search(r"^[0-9a-f]+ <main>:\n(.*?)\n\n", listing, re.S | re.M)
    check(body is not None, "no main in the disassembly")
    called = set(re.findall(r"\s(?:call|bl[a-z]*)\s+[0-9a-f]+ <(\w+)\(", body.group(1)))
    for name in SECOND_UNIT_CALLS:
        check(name in called, f"main does not call {name}; it calls {sorted(called)}")


if __name__ == "__main__":
    harness.main({"report": case_report, "open_failure": case_open_failure,
                  "separate_units": case_separate_units}, add_options)

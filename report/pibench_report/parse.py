# Reading the results files of the twelve programs: splitting each file into its appended
# reports and taking every value, the date, build label, machine and note out of each.
import os
import re

DATE = re.compile(r"(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun) (?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct"
                  r"|Nov|Dec) [ \d]\d \d\d:\d\d:\d\d \d{4}")
HASHES = re.compile(r"^\s*#{20,}\s*$")
NUMBER = r"[-+]?\d+(?:\.\d+)?(?:e[-+]?\d+)?"

# title line of each program's report: what tells one program's file from another's
LINPACK_TITLE = re.compile(r"^ Linpack (\w+) Precision .*Benchmark n @ 100")
LIVERMORE_TITLE = re.compile(r"^ Livermore Loops Benchmark (.*) via C/C\+\+ ")
WHETSTONE_TITLE = re.compile(r"^Whetstone (\w+) Precision C Benchmark\s+(.*), " + DATE.pattern)
DHRYSTONE_TITLE = re.compile(r"^ Dhrystone Benchmark 2\.1 (.*), " + DATE.pattern)


class Printed(float):
    """A number as its report printed it: arithmetic on its value, its text kept for the
    tables and exports ("1024.0" stays "1024.0")."""

    def __new__(cls, text):
        number = float.__new__(cls, text)
        number.text = text
        return number

    def __str__(self):
        return self.text

    __repr__ = __str__


class Report:
    """One report: where it is, whose it is, its values and whether it ran to its end."""

    def __init__(self, program, path, line):
        self.program = program
        self.path = path
        self.line = line          # first line of the report in its file, from 1
        self.date = ""
        self.label = ""
        self.machine = "unknown machine"
        self.cpuinfo = ""         # the report's /proc/cpuinfo block
        self.additional = ""
        self.complete = True
        self.ended = ""           # why the report ended early
        self.verdict = ""         # as expected / non-standard / wrong, when the program checks
        self.values = {}          # name -> number or text: the headline figures and the rest
        self.rows = []            # table rows: dicts of the columns of the program's table
        self.notes = []           # verdict lines and error messages, as the report says them
        self.target = None        # set with the runs (runs.py): the target, where known
        self.emulated = None      # True, False, or None where nothing says
        self.run = None
        self.busy = None          # cores of other work before it ran (machine.txt), where known
        self.clock = None         # the clock held while it ran (runs.clock_held), where known
        self.spread = {}          # headline name -> Spread, for a report run more than once
        self.summary = None       # the report shown for its repeated runs, where it has some

    def early(self, why):
        self.complete = False
        if not self.ended:
            self.ended = why

    def run_name(self):
        return "%s %s" % (self.date or "no date", self.label)

    def as_dict(self):
        return {"program": self.program, "file": self.path, "line": self.line,
                "date": self.date, "label": self.label, "machine": self.machine,
                "additional": self.additional, "complete": self.complete,
                "ended": self.ended, "verdict": self.verdict, "values": self.values,
                "rows": self.rows, "notes": self.notes}


class Problem:
    """A message about the input: a file and line that could not be read as a report."""

    def __init__(self, path, line, text):
        self.path, self.line, self.text = path, line, text

    def __str__(self):
        return "%s:%s: %s" % (self.path, self.line, self.text) if self.line else \
            "%s: %s" % (self.path, self.text)


def numbers(text):
    return [Printed(x) for x in re.findall(NUMBER, text)]


# ARM processors by the "CPU implementer" and "CPU part" lines of /proc/cpuinfo, which is
# all that a 64-bit ARM kernel says of the processor (it has no "model name" line)
ARM_IMPLEMENTERS = {"0x41": "ARM", "0x42": "Broadcom", "0x43": "Cavium", "0x48": "HiSilicon",
                    "0x4e": "NVIDIA", "0x51": "Qualcomm", "0x61": "Apple", "0xc0": "Ampere"}
ARM_PARTS = {
    "0xb76": "ARM1176", "0xc07": "Cortex-A7", "0xc08": "Cortex-A8", "0xc09": "Cortex-A9",
    "0xc0d": "Cortex-A17", "0xc0f": "Cortex-A15", "0xd03": "Cortex-A53", "0xd04": "Cortex-A35",
    "0xd05": "Cortex-A55", "0xd07": "Cortex-A57", "0xd08": "Cortex-A72", "0xd09": "Cortex-A73",
    "0xd0a": "Cortex-A75", "0xd0b": "Cortex-A76", "0xd0c": "Neoverse-N1", "0xd0d": "Cortex-A77",
    "0xd0e": "Cortex-A76AE", "0xd40": "Neoverse-V1", "0xd41": "Cortex-A78", "0xd44": "Cortex-X1",
    "0xd46": "Cortex-A510", "0xd47": "Cortex-A710", "0xd48": "Cortex-X2", "0xd49": "Neoverse-N2",
    "0xd4b": "Cortex-A78C", "0xd4d": "Cortex-A715", "0xd4e": "Cortex-X3", "0xd80": "Cortex-A520",
    "0xd81": "Cortex-A720", "0xd82": "Cortex-X4",
}


def arm_processors(lines):
    """The ARM processor kinds the cpuinfo block names by implementer and part, in the order
    they first appear (a board may have two kinds of core), or "" where it names none."""
    kinds, implementer = [], None
    for line in lines:
        m = re.match(r"^\s*CPU (implementer|part)\s*:\s*(0x[0-9a-fA-F]+)\s*$", line)
        if not m:
            continue
        if m.group(1) == "implementer":
            implementer = m.group(2).lower()
            continue
        part = m.group(2).lower()
        maker = ARM_IMPLEMENTERS.get(implementer, "implementer %s" % implementer)
        if implementer == "0x41" and part in ARM_PARTS:
            kind = "ARM " + ARM_PARTS[part]
        else:
            kind = "%s part %s" % (maker, part)
        if kind not in kinds:
            kinds.append(kind)
    return ", ".join(kinds)


def machine_of(lines):
    """The machine's name from the cpuinfo block: Model, model name or the ARM processor by its
    part number, then Hardware and Revision. The block holds the first 1024 bytes of the file,
    which on a 64-bit board with several cores may end within the Model line or before it; a
    line cut there (the last of the block, where the frame's " " follows its text on the same
    line) is shown with "..." and the processor after it."""
    fields, cut = {}, set()
    for i, line in enumerate(lines):
        m = re.match(r"^\s*(model name|Model|Hardware|Revision)\s*:\s*(.*?)\s*$", line)
        if m and m.group(1) not in fields:
            fields[m.group(1)] = m.group(2)
            last = (i + 2 < len(lines) and lines[i + 1].strip() == ""
                    and lines[i + 2].startswith("From File /proc/version"))
            if last and line.endswith(" "):
                cut.add(m.group(1))
    processors = arm_processors(lines)
    name = fields.get("Model") or fields.get("model name") or ""
    if name and ("Model" in cut if "Model" in fields else "model name" in cut):
        name += "..." + (", " + processors if processors else "")
    if not name:
        name = processors
    if "Hardware" in fields:
        name = (name + ", " if name else "") + fields["Hardware"]
    if not name:
        return "unknown machine"
    if "Revision" in fields:
        name += " rev " + fields["Revision"]
    return name


def common_fields(rep, lines):
    """Date, machine and additional information, which every program writes the same way."""
    for line in lines:
        m = DATE.search(line)
        if m:
            rep.date = m.group(0)
            break
    rep.machine = machine_of(lines)
    block = []
    for line in lines:
        if line.startswith("From File /proc/version"):
            break
        if block or line.startswith("From File /proc/cpuinfo"):
            block.append(line)
    rep.cpuinfo = "\n".join(block[1:])
    for line in lines:
        m = re.match(r"^\s*Additional information - (.*)$", line)
        if m:
            rep.additional = m.group(1).rstrip()


def table_rows(lines, names, first_int=True, min_values=None):
    """Rows of numbers with a size first: a dict per row, named columns."""
    rows = []
    for line in lines:
        s = line.strip()
        if not re.match(r"^\d+\+?\s", s):
            continue
        vals = numbers(s.replace("+", " "))
        need = min_values if min_values is not None else len(names)
        if len(vals) < need or len(vals) > len(names):
            continue
        rows.append({n: (int(v) if first_int and i == 0 else v)
                     for i, (n, v) in enumerate(zip(names, vals))})
    return rows


def has(lines, pattern):
    rx = re.compile(pattern)
    return any(rx.search(l) for l in lines)


def sysinfo_present(lines):
    return has(lines, r"From File /proc/cpuinfo")


# ---- one function per program: fills rep from the lines of one report ----

def p_linpack(rep, lines):
    for line in lines:
        mm = LINPACK_TITLE.match(line)
        if mm:
            rep.values["precision"] = mm.group(1).lower()
        # the NEON-intrinsics builds write their label, which begins with a space, alone
        mm = re.match(r"^ (?:Optimisation (.*)|( .*)), " + DATE.pattern, line)
        if mm:
            rep.label = (mm.group(1) or mm.group(2)).strip()
        mm = re.match(r"^ Speed\s+(" + NUMBER + r") MFLOPS", line)
        if mm:
            rep.values["MFLOPS"] = Printed(mm.group(1))
        if "Non-standard result" in line:
            rep.notes.append(line.strip())
    if has(lines, r"Numeric results were as expected"):
        rep.verdict = "as expected"
    elif rep.notes:
        rep.verdict = "non-standard"
    if "MFLOPS" not in rep.values:
        rep.early("no Speed line")


LLOOPS_STATS = ["Maximum", "Average", "Geomean", "Harmean", "Minimum"]


def p_livermore(rep, lines):
    mflops = []
    for i, line in enumerate(lines):
        mm = LIVERMORE_TITLE.match(line)
        if mm:
            rep.label = mm.group(1)
        if line.strip() == "MFLOPS for 24 loops":
            for l in lines[i + 1:i + 3]:
                mflops += numbers(l)
        if line.split() == LLOOPS_STATS and i + 1 < len(lines):
            vals = numbers(lines[i + 1])
            if len(vals) == 5:
                for n, v in zip(LLOOPS_STATS, vals):
                    rep.values[n + " MFLOPS"] = v
        if re.search(r"Non-standard result|Different result", line):
            rep.notes.append(line.strip())
    for k, v in enumerate(mflops[:24]):
        rep.values["loop %d MFLOPS" % (k + 1)] = v
    if has(lines, r"ERRORS - maximum"):
        rep.verdict = "wrong"
    elif has(lines, r"Numeric results were as expected"):
        rep.verdict = "as expected"
    elif rep.notes:
        rep.verdict = "non-standard"
    if "Average MFLOPS" not in rep.values:
        rep.early("no Overall Ratings")
    elif len(mflops) != 24:
        rep.early("MFLOPS of %d loops, not 24" % len(mflops))


# the one-pass results of the sections: the same on every build, or one of two arithmetics
WHETS_FIXED = {"N3": "1.00000000000000000", "N4": "12.00000000000000000",
               "N5": "0.49904659390449524", "N7": "3.00000000000000000",
               "N8": "0.75110864639282227"}
WHETS_EITHER = {"N1": ("-1.12475013732910156", "-1.12475025653839111"),
                "N2": ("-1.12274742126464844", "-1.12274754047393799"),
                "N6": ("0.99999982118606567", "0.99999988079071045")}


def p_whetstone(rep, lines):
    results = {}
    for line in lines:
        mm = WHETSTONE_TITLE.match(line)
        if mm:
            rep.values["precision"] = mm.group(1).lower()
            rep.label = mm.group(2).strip()
        mm = re.match(r"^(N\d) (.*?)\s+(-?\d+\.\d+)\s+(.*)$", line)
        if mm:
            nums = numbers(mm.group(4))
            results[mm.group(1)] = mm.group(3)
            rep.values[mm.group(1) + " result"] = Printed(mm.group(3))
            if len(nums) == 2:
                unit = "MFLOPS" if mm.group(1) in ("N1", "N2", "N6") else "MOPS"
                rep.values["%s %s" % (mm.group(1), unit)] = nums[0]
                rep.values[mm.group(1) + " seconds"] = nums[1]
        mm = re.match(r"^MWIPS\s+(" + NUMBER + r")\s+(" + NUMBER + ")", line)
        if mm:
            rep.values["MWIPS"] = Printed(mm.group(1))
            rep.values["seconds"] = Printed(mm.group(2))
    odd = []
    for n, want in WHETS_FIXED.items():
        if n in results and results[n] != want:
            odd.append("%s result %s, expected %s" % (n, results[n], want))
    for n, want in WHETS_EITHER.items():
        if n in results and results[n] not in want:
            odd.append("%s result %s, expected %s or %s" % (n, results[n], want[0], want[1]))
    if results:
        rep.verdict = "non-standard" if odd else "as expected"
        rep.notes += odd
    if "MWIPS" not in rep.values:
        rep.early("no MWIPS line")
    elif len(results) != 8:
        rep.early("%d of the 8 sections" % len(results))


def p_dhrystone(rep, lines):
    for line in lines:
        mm = DHRYSTONE_TITLE.match(line)
        if mm:
            rep.label = mm.group(1)
        for name, rx in (("ns per run", r"Nanoseconds one Dhrystone run:"),
                         ("Dhrystones per second", r"Dhrystones per Second:"),
                         ("VAX MIPS", r"VAX MIPS rating =")):
            mm = re.match(r"^ " + rx + r"\s+(" + NUMBER + ")", line)
            if mm:
                rep.values[name] = Printed(mm.group(1))
        if line.startswith(" Wrong result"):
            rep.notes.append(line.strip())
    if has(lines, r"Numeric results were correct"):
        rep.verdict = "as expected"
    if rep.notes:
        rep.verdict = "wrong"
    if "VAX MIPS" not in rep.values:
        rep.early("no rating: the run was too short to rate (or the report is cut)")


STREAM_COLS = ["KB"] + ["%s %s" % (k, t) for k in ("x[m]=x[m]+s*y[m]", "x[m]=x[m]+y[m]",
                                                    "x[m]=y[m]")
                        for t in ("Dble", "Sngl", "Int32")]
STRIDE_COLS = ["KB", "Inc32", "Inc16", "Inc8", "Inc4", "Inc2", "Read All"]
VECTOR_COLS = ["KB", "Float v=v+s*v Norm", "Float v=v+s*v Neon", "Int v=v+v+s Norm",
               "Int v=v+v+s Neon", "Neon v=v+v Float", "Neon v=v+v Int"]
# headline sizes: a first-level cache, a second-level cache, main memory (the last row)
L1_KB, L2_KB = 16, 256


def memory_headlines(rep, column):
    by_kb = {r["KB"]: r for r in rep.rows}
    for name, kb in (("L1", L1_KB), ("L2", L2_KB)):
        if kb in by_kb and column in by_kb[kb]:
            rep.values["%s %d KB MB/s" % (name, kb)] = by_kb[kb][column]
    if rep.rows and column in rep.rows[-1]:
        rep.values["RAM %d KB MB/s" % rep.rows[-1]["KB"]] = rep.rows[-1][column]


def end_check(rep, lines, pattern, what):
    if not has(lines, pattern):
        rep.early("no %s line" % what)


def p_streampacer(rep, lines):
    for line in lines:
        mm = PROGRAMS["streampacer"].title.match(line)
        if mm:
            rep.label = mm.group(1).strip()
        if "ERROR WILL EXIT" in line:
            rep.notes.append(line.strip())
    rep.rows = table_rows(lines, STREAM_COLS)
    memory_headlines(rep, PROGRAMS["streampacer"].headline_column)
    if not rep.label:
        rep.early("only the heading line: the arrays could not be allocated")
    end_check(rep, lines, r"End of test", "End of test")


def p_stridepacer(rep, lines):
    for line in lines:
        mm = PROGRAMS["stridepacer"].title.match(line)
        if mm:
            rep.label = mm.group(1).strip()
        if "Wrong result" in line:
            rep.notes.append(line.strip())
    rep.rows = table_rows(lines, STRIDE_COLS)
    memory_headlines(rep, PROGRAMS["stridepacer"].headline_column)
    if rep.rows or rep.notes:
        rep.verdict = "wrong" if rep.notes else "as expected"
    end_check(rep, lines, r"End of test", "End of test")


def p_vectorpacer(rep, lines):
    for line in lines:
        mm = PROGRAMS["vectorpacer"].title.match(line)
        if mm:
            rep.label = mm.group(1).strip()
        mm = re.match(r"^\s*(\d+) errors detected", line)
        if mm:
            rep.values["errors"] = int(mm.group(1))
            rep.notes.append(line.strip())
    rep.rows = table_rows(lines, VECTOR_COLS)
    memory_headlines(rep, PROGRAMS["vectorpacer"].headline_column)
    if rep.rows:
        rep.verdict = "wrong" if rep.values.get("errors") else "as expected"
    end_check(rep, lines, r"End of test", "End of test")


FILE_ERRORS = re.compile(r"^\s*(Error .*|Cannot .*|Not Enough Free Disk Space.*|This file system"
                         r" does not support.*|.*[Ff]ailed.*)$")


def p_files(rep, lines):
    title = PROGRAMS[rep.program].title
    section = ""
    cached = False
    for i, line in enumerate(lines):
        mm = title.match(line)
        if mm:
            rep.label = mm.group(1).strip()
        mm = re.match(r"^ (?:Selected File Path|Current Directory Path): (.*)$", line)
        if mm:  # the selected path stands on the line below
            rep.values["path"] = mm.group(1).strip() or \
                (lines[i + 1].strip() if i + 1 < len(lines) else "")
        mm = re.match(r"^ Total MB\s+(\d+), Free MB\s+(\d+), Used MB\s+(\d+)", line)
        if mm:
            for n, v in zip(("total MB", "free MB", "used MB"), mm.groups()):
                rep.values[n] = int(v)
        s = line.strip()
        if s.startswith("MB ") and "Write1" in s:
            section = "large"
        elif s.startswith("Random"):
            section = "random"
        elif s.startswith("200 Files"):
            section = "small"
        vals = numbers(s)
        if section == "large" and s.startswith("Cached"):
            cached = True  # the row below is the 8 MB pass through the page cache
        if section == "large" and re.match(r"^\d+\s", s):
            size = ("cached " if cached else "") + str(int(vals[0]))
            vals = vals[1:]
            row = {"MB": size}
            for n, v in zip(("Write1", "Write2", "Write3", "Read1", "Read2", "Read3"), vals):
                row[n] = v
            rep.rows.append(row)
            if len(vals) >= 3:  # the means of whole rows only
                rep.values["write %s MB MB/s" % size] = sum(vals[:3]) / 3
            if len(vals) == 6:
                rep.values["read %s MB MB/s" % size] = sum(vals[3:]) / 3
        if section == "random" and s.startswith("msecs"):
            for n, v in zip(("random read 4 MB ms", "random read 8 MB ms",
                             "random read 16 MB ms", "random write 4 MB ms",
                             "random write 8 MB ms", "random write 16 MB ms"), vals):
                rep.values[n] = v
        if section == "small" and s.startswith("MB/sec"):
            for n, v in zip(("small write 4 KB MB/s", "small write 8 KB MB/s",
                             "small write 16 KB MB/s", "small read 4 KB MB/s",
                             "small read 8 KB MB/s", "small read 16 KB MB/s"), vals):
                rep.values[n] = v
        if section == "small" and s.startswith("ms/file"):
            for n, v in zip(("small write 4 KB ms/file", "small write 8 KB ms/file",
                             "small write 16 KB ms/file", "small read 4 KB ms/file",
                             "small read 8 KB ms/file", "small read 16 KB ms/file",
                             "delete 200 files s"), vals):
                rep.values[n] = v
        if FILE_ERRORS.match(line) and not line.startswith("From File"):
            rep.notes.append(s)
    if rep.notes:
        rep.early(rep.notes[0])
    end_check(rep, lines, r"End of test", "End of test")


def p_kitchenview(rep, lines):
    names = ["Wide", "High", "Coloured Few FPS", "Coloured All FPS", "Textured Few FPS",
             "Textured All FPS", "WireFrm Kitchen FPS", "Texture Kitchen FPS"]
    for line in lines:
        mm = PROGRAMS["kitchenview"].title.match(line)
        if mm:
            rep.label = mm.group(1).strip()
    heading = next((i for i, l in enumerate(lines) if "Wide  High" in l), -1)
    rep.rows = table_rows(lines[heading + 1:], names, min_values=3) if heading >= 0 else []
    for row in rep.rows:
        row["Wide"], row["High"] = int(row["Wide"]), int(row["High"])
        for n in names[2:]:
            if n in row:
                rep.values.setdefault(n, row[n])
    if not rep.rows:
        rep.early("no frame-rate row")
    elif len(rep.rows[-1]) < len(names):
        rep.early("the last row has %d of the 6 frame rates" % (len(rep.rows[-1]) - 2))
    end_check(rep, lines, r"End at", "End at")


def p_cubeflight(rep, lines):
    names = ["triangles", "WireFrame FPS", "Shaded FPS", "Shaded+ FPS", "Textured FPS"]
    for line in lines:
        mm = PROGRAMS["cubeflight"].title.match(line)
        if mm:
            rep.label = mm.group(1)
        mm = re.match(r"^\s*Screen Pixels (\d+) Wide (\d+) High", line)
        if mm:
            rep.values["screen"] = "%sx%s" % mm.groups()
        if re.match(r"^ Cannot open file|^ Error reading", line):
            rep.notes.append(line.strip())
    rep.rows = table_rows(lines, names, min_values=2)
    for row in rep.rows:
        for n in names[1:]:
            if n in row:
                rep.values["%d+ %s" % (row["triangles"], n)] = row[n]
    if not rep.rows:
        rep.early(rep.notes[0] if rep.notes else "no frame-rate table")
    end_check(rep, lines, r"End Time", "End Time")


def p_thermwatch(rep, lines):
    rep.label = "thermwatch"
    for line in lines:
        mm = re.match(r"^\s*(" + NUMBER + r")\s+(-?\d+) scaling MHz,\s+(-?\d+) ARM MHz,(.*)$", line)
        if mm:
            row = {"seconds": Printed(mm.group(1)), "scaling MHz": int(mm.group(2)),
                   "ARM MHz": int(mm.group(3))}
            t = re.search(r"temp=(" + NUMBER + ")", mm.group(4))
            if t:
                row["temperature C"] = Printed(t.group(1))
            rep.rows.append(row)
        mm = re.match(r"^ Using (\d+) samples at (\d+) second intervals", line)
        if mm:
            rep.values["samples planned"] = int(mm.group(1)) + 1
            rep.values["interval s"] = int(mm.group(2))
    rep.values["samples"] = len(rep.rows)
    for col, short in (("ARM MHz", "ARM MHz"), ("scaling MHz", "scaling MHz"),
                       ("temperature C", "temperature C")):
        vals = [r[col] for r in rep.rows if col in r]
        if vals:
            rep.values["%s min" % short] = min(vals)
            rep.values["%s max" % short] = max(vals)
    end_check(rep, lines, r"End at", "End at")
    planned = rep.values.get("samples planned")
    if planned and len(rep.rows) < planned:
        rep.early("%d of %d samples" % (len(rep.rows), planned))


# ---- why a non-standard verdict is what a build gives ----

def linpack_expected(rep):
    if "vfpv4" in rep.label or "NEON" in rep.label:
        return ("expected of this build: fused multiply-add (VFPv4) or NEON arithmetic rounds "
                "differently from the table it shares with the VFPv2 builds; different "
                "arithmetic, not a fault")
    return ""


KERNEL_6_PART_1 = re.compile(r"^Section 1 Test\s+6 Non-standard result")


def livermore_expected(rep):
    if "vfpv4" in rep.label:
        return ("expected of lloops2: it fuses multiply-adds, and the data generator's fused "
                "step moves every generated value in its last bits, so only the integer "
                "results (kernels 16 and 24) match")
    if rep.target in ("x86", None) and rep.label == "Opt 3 32 Bit" and \
            len(rep.notes) == 1 and KERNEL_6_PART_1.match(rep.notes[0]):
        return ("expected of the x86 build: it reproduces 71 of the 72 x87 values; part 1 of "
                "kernel 6 differs by one or two units in the last place (README, livermore)")
    return ""


class Program:
    """What the tool knows of one program: its results files, the title line of its reports
    (group 1 the build label where it has one), where a report begins ("title", "hashes" for
    its only line of '#', "kitchenview"), the function that reads a report, the prefixes of
    its headline figures, a line on what they are, the unit of its table rows, the column
    its memory headlines come from, why a non-standard verdict is expected, and the exit
    status of its normal, complete run."""

    def __init__(self, name, files, title, parser, headlines, note="", starts="title",
                 row_unit="", headline_column="", expected=None, normal_status=0):
        self.name, self.files, self.title, self.parser = name, files, title, parser
        self.headlines, self.note, self.starts = headlines, note, starts
        self.row_unit, self.headline_column = row_unit, headline_column
        self.expected = expected or (lambda rep: "")
        self.normal_status = normal_status


FILE_HEADLINES = ["write ", "read ", "small write 4 KB ms/file", "small read 4 KB ms/file",
                  "random read 4 MB ms"]
FILE_NOTE = "large files: mean MB/s of the three files"

# one record per program, in the order of the tables and the page
PROGRAMS = {p.name: p for p in (
    Program("linpack", ["Linpack.txt"], LINPACK_TITLE, p_linpack, ["MFLOPS"],
            expected=linpack_expected),
    Program("livermore", ["LLloops.txt"], LIVERMORE_TITLE, p_livermore,
            ["Maximum MFLOPS", "Average MFLOPS", "Geomean MFLOPS", "Harmean MFLOPS",
             "Minimum MFLOPS"], expected=livermore_expected),
    Program("whetstone", ["whets.txt"], WHETSTONE_TITLE, p_whetstone, ["MWIPS"],
            starts="hashes"),
    Program("dhrystone", ["Dhry.txt"], DHRYSTONE_TITLE, p_dhrystone,
            ["VAX MIPS", "Dhrystones per second"]),
    Program("streampacer", ["streampacer.txt"],
            re.compile(r"^\s+Memory Reading Speed Test (.*)$"), p_streampacer,
            ["L1 ", "L2 ", "RAM "], "MB/s of x[m]=x[m]+s*y[m] in double precision",
            starts="hashes", row_unit="MB/s", headline_column=STREAM_COLS[1], normal_status=1),
    Program("stridepacer", ["stridepacer.txt"],
            re.compile(r"^\s+Stridepacer (.*) " + DATE.pattern), p_stridepacer,
            ["L1 ", "L2 ", "RAM "], "MB/s reading every word (Read All)", starts="hashes",
            row_unit="MB/s", headline_column="Read All", normal_status=1),
    Program("vectorpacer", ["vectorpacer.txt"],
            re.compile(r"^\s+Vectorpacer Test (.*) " + DATE.pattern), p_vectorpacer,
            ["L1 ", "L2 ", "RAM "], "MB/s of the NEON float v=v+s*v routine",
            starts="hashes", row_unit="MB/s", headline_column=VECTOR_COLS[2], normal_status=1),
    Program("platterpacer", ["platterpacer.txt"],
            re.compile(r"^\s+Platterpacer (.*) " + DATE.pattern), p_files, FILE_HEADLINES,
            FILE_NOTE, starts="hashes", row_unit="MB/s", normal_status=1),
    Program("sharepacer", ["sharepacer.txt", "sharepacerx86Lin.txt"],
            re.compile(r"^\s+Sharepacer (.*) " + DATE.pattern), p_files, FILE_HEADLINES,
            FILE_NOTE, starts="hashes", row_unit="MB/s", normal_status=1),
    Program("kitchenview", ["kitchenview.txt"],
            re.compile(r"^ GLUT OpenGL Benchmark (.*), " + DATE.pattern), p_kitchenview,
            ["Coloured", "Textured", "WireFrm", "Texture"], starts="kitchenview",
            row_unit="FPS"),
    Program("cubeflight", ["Cubeflight.txt"],
            re.compile(r"^ (Raspberry Pi OpenGL ES Benchmark [\d.]+), " + DATE.pattern),
            p_cubeflight, ["900+", "9000+", "18000+", "36000+"], starts="hashes",
            row_unit="FPS"),
    Program("thermwatch", ["Thermwatch.txt"],
            re.compile(r"^ Temperature and CPU MHz Measurement"), p_thermwatch,
            ["samples", "ARM MHz", "scaling MHz", "temperature C"]),
)}

# results file name -> program name
RESULTS_FILES = {f: p.name for p in PROGRAMS.values() for f in p.files}


def headline_names(program, reports):
    """The names of the program's headline figures that the reports have, in its order."""
    names = []
    for prefix in PROGRAMS[program].headlines:
        for r in reports:
            for n in r.values:
                if n.startswith(prefix) and n not in names and n != "samples planned":
                    names.append(n)
    return names


def report_starts(program, lines):
    """Indexes of the lines where the program's reports begin."""
    starts = []
    for i, line in enumerate(lines):
        starts_at = PROGRAMS[program].starts
        if starts_at == "hashes":
            if HASHES.match(line):
                starts.append(i)
        elif starts_at == "kitchenview":
            # the line of '#' before the system description; NoHeading rows join the report above
            if HASHES.match(line) and any(l.startswith("From File /proc/cpuinfo")
                                          for l in lines[i + 1:i + 4]):
                starts.append(i)
        elif PROGRAMS[program].title.match(line):
            j = i  # take in the line of '#' and the empty lines above the title
            while j > 0 and (not lines[j - 1].strip() or HASHES.match(lines[j - 1])) and \
                    (j - 1) not in starts and (starts == [] or j - 1 > starts[-1]):
                j -= 1
                if HASHES.match(lines[j]):
                    break
            starts.append(j)
    return starts


def detect(lines):
    """The program whose title lines the file holds, or None."""
    for line in lines:
        for program in PROGRAMS.values():
            if program.title.match(line):
                return program.name
    return None


def read_lines(path, problems):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        problems.append(Problem(path, 0, "cannot be read: %s" % e.strerror))
        return None
    if b"\0" in data:
        line = data[:data.index(b"\0")].count(b"\n") + 1
        problems.append(Problem(path, line, "binary data (a NUL byte), not a results file"))
        return None
    text = data.decode("utf-8", errors="replace")
    if "\ufffd" in text:
        line = text[:text.index("\ufffd")].count("\n") + 1
        problems.append(Problem(path, line, "bytes that are not text; they are shown as \ufffd"))
    return text.split("\n")


RUN_RECORD = "run.txt"  # what ./run.sh did in its results folder


def run_record(folder):
    """The lines of the run record of a results folder of ./run.sh, numbered from 1."""
    try:
        with open(os.path.join(folder, RUN_RECORD), encoding="utf-8", errors="replace") as f:
            return list(enumerate(f.read().splitlines(), 1))
    except OSError:
        return []


def monitor_stopped(path):
    """How ./run.sh said it stopped the thermwatch run of this file's folder, or ""."""
    for _, line in run_record(os.path.dirname(os.path.abspath(path))):
        if line.startswith("thermwatch stopped by ./run.sh"):
            return line
    return ""


def parse_file(path, problems, program=None):
    """Every report of one results file; problems get the messages about it."""
    lines = read_lines(path, problems)
    if lines is None:
        return []
    if lines and lines[-1] == "":
        lines = lines[:-1]
    if not any(l.strip() for l in lines):
        problems.append(Problem(path, 0, "empty file, no reports"))
        return []
    named = program or RESULTS_FILES.get(os.path.basename(path))
    found = detect(lines)
    if named is None:
        if found is None:
            problems.append(Problem(path, 1, "not a results file of the suite (no report title)"))
            return []
        named = found
    own = any(PROGRAMS[named].title.match(l) for l in lines)
    if found is not None and found != named and not own:
        line = next(i for i, l in enumerate(lines) if PROGRAMS[found].title.match(l)) + 1
        problems.append(Problem(path, line, "holds %s reports, not %s ones: read as %s"
                                % (found, named, found)))
        named = found
    starts = report_starts(named, lines)
    reports = []
    if not starts:
        problems.append(Problem(path, 1, "no %s report found in the file" % named))
        return []
    head = [l for l in lines[:starts[0]] if l.strip()]
    if head:
        first = next(i for i, l in enumerate(lines) if l.strip())
        orphan(named, path, lines[:starts[0]], first, reports, problems)
    for k, start in enumerate(starts):
        end = starts[k + 1] if k + 1 < len(starts) else len(lines)
        chunk = lines[start:end]
        if named == "dhrystone":
            chunk = split_dhrystone(path, chunk, start, end, reports, problems)
        rep = Report(named, path, start + 1)
        common_fields(rep, chunk)
        PROGRAMS[named].parser(rep, chunk)
        if named == "thermwatch" and k + 1 == len(starts) and not rep.complete and \
                monitor_stopped(path):
            # given samples for a day and stopped when the run's last program ended
            rep.complete, rep.ended = True, ""
            rep.notes.append(monitor_stopped(path))
        if named not in ("thermwatch", "kitchenview") and rep.complete and \
                not sysinfo_present(chunk):
            rep.early("no system description")
        if not rep.complete:
            problems.append(Problem(path, start + 1, "%s report of %s ended early: %s "
                                    "(its last line is line %d)"
                                    % (named, rep.date or "unknown date", rep.ended,
                                       last_line(lines, start, end))))
        reports.append(rep)
    reports.sort(key=lambda r: r.line)
    return reports


def last_line(lines, start, end):
    """Number of the last non-empty line of lines[start:end], from 1."""
    for i in range(end - 1, start - 1, -1):
        if lines[i].strip():
            return i + 1
    return start + 1


def orphan(program, path, chunk, first, reports, problems):
    """Lines before the first report: a Dhrystone run too short for a report, or a cut one."""
    rep = Report(program, path, first + 1)
    common_fields(rep, chunk)
    if program == "dhrystone" and rep.additional:
        rep.early("no rating: the run was too short to rate")
    else:
        rep.early("lines without the report's beginning")
    problems.append(Problem(path, first + 1, "%s report ended early: %s" % (program, rep.ended)))
    reports.append(rep)


def split_dhrystone(path, chunk, start, end, reports, problems):
    """A too-short Dhrystone run leaves only its additional-information line, after a report."""
    infos = [i for i, l in enumerate(chunk) if l.startswith("Additional information - ")]
    for i in infos[1:]:
        rep = Report("dhrystone", path, start + i + 1)
        rep.additional = chunk[i][len("Additional information - "):].rstrip()
        rep.early("no rating: the run was too short to rate")
        problems.append(Problem(path, start + i + 1, "dhrystone run without a report: %s"
                                % rep.ended))
        reports.append(rep)
    return chunk[:infos[1]] if len(infos) > 1 else chunk


def collect(paths, problems):
    """Results files named or found in the folders given, each once, in the order given."""
    files = []
    for p in paths:
        if os.path.isdir(p):
            names = sorted(n for n in os.listdir(p) if n in RESULTS_FILES and
                           os.path.isfile(os.path.join(p, n)))
            if not names:
                problems.append(Problem(p, 0, "no results files in this folder"))
            for number, line in run_record(p):
                if line.startswith("Interrupted by"):
                    problems.append(Problem(os.path.join(p, RUN_RECORD), number,
                                            "this run was interrupted: " + line))
            files += [os.path.join(p, n) for n in names]
        elif os.path.isfile(p):
            files.append(p)
        else:
            problems.append(Problem(p, 0, "no such file or folder"))
    seen, unique = set(), []
    for f in files:
        key = os.path.realpath(f)
        if key not in seen:
            seen.add(key)
            unique.append(f)
    return unique


def parse_all(paths):
    problems = []
    reports = []
    for f in collect(paths, problems):
        reports += parse_file(f, problems)
    # thermwatch writes no system description: its machine is that of its folder's reports
    known = {}
    for r in reports:
        if r.machine != "unknown machine":
            known.setdefault(os.path.dirname(os.path.realpath(r.path)), r.machine)
    for r in reports:
        if r.machine == "unknown machine":
            r.machine = known.get(os.path.dirname(os.path.realpath(r.path)), r.machine)
    return reports, problems

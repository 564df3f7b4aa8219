# Small results folders for the archive's tests and its benchmark: a Linpack report each
# (and a Dhrystone one where asked), or a sharepacer one, of a machine description's host
# and board, with the day, the figures and the machine's load chosen, as ./run.sh leaves
# them without a run record.
import datetime
import os

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "vm")
FIXTURE = os.path.join(FIXTURES, "Linpack.txt")
FIRST_DAY = datetime.datetime(2027, 1, 1, 6, 0, 0)  # day 1; day 0 the day before, and so on


def linpack_text(mflops, day):
    """The fixture's first Linpack report with its date on day (from 1, January 2027) and
    its speed mflops."""
    with open(FIXTURE, encoding="utf-8") as f:
        text = f.read()
    text = text.replace("Wed Dec 30 05:27:00 2026", date_of(day))
    return text.replace("Speed    2816.77 MFLOPS", "Speed    %.2f MFLOPS" % mflops)


def dhry_text(vax_mips, day):
    """The fixture's Dhrystone report with its date on day and its rating vax_mips."""
    with open(os.path.join(FIXTURES, "Dhry.txt"), encoding="utf-8") as f:
        text = "".join(f.readlines()[:43])  # its first report; a run too short to rate follows
    text = text.replace("Wed Dec 30 05:28:38 2026", date_of(day, 30))
    text = text.replace("13784.58", "%.2f" % vax_mips)
    return text.replace("24219504", "%d" % (vax_mips * 1757))


def date_of(day, seconds=0):
    """The date of a run on day in the reports' form ("Fri Jan  1 06:01:00 2027")."""
    when = FIRST_DAY + datetime.timedelta(days=day - 1, minutes=day % 60, seconds=seconds)
    return when.strftime("%a %b ") + "%2d" % when.day + when.strftime(" %H:%M:%S %Y")


def make_run(parent, name, mflops, day, host="pi4", board="Raspberry Pi 4 Model B Rev 1.4",
             busy=0.0, repeats=1, vax_mips=None):
    """A results folder parent/name of one x86 Linpack run, its path; repeated reports have
    speeds about mflops, their median (mflops - 1, mflops + 1 for two)."""
    folder = os.path.join(parent, name)
    os.makedirs(folder)
    speeds = [mflops] if repeats == 1 else \
        [mflops - 1 + 2 * k / (repeats - 1) for k in range(repeats)]
    texts = [linpack_text(s, day) for s in speeds]
    text = texts[0]
    lines = text.count("\n")
    with open(os.path.join(folder, "machine.txt"), "w", encoding="utf-8") as f:
        f.write("host: %s\nboard: %s\nprocessor: Cortex-A72\ncores: 4\nmemory MB: 3838\n"
                "os: Debian GNU/Linux 12 (bookworm)\nstarted: %s\ntargets: x86\n"
                "emulated:\nnote:\n" % (host, board, date_of(day)))
        for k in range(repeats):
            f.write("busy: x86 linpack %.2f\nresults: x86 Linpack.txt %d\n"
                    % (busy, 1 + k * lines))
        if vax_mips is not None:
            f.write("busy: x86 dhry %.2f\nresults: x86 Dhry.txt 1\n" % busy)
    with open(os.path.join(folder, "Linpack.txt"), "w", encoding="utf-8") as f:
        f.write("".join(texts))
    if vax_mips is not None:
        with open(os.path.join(folder, "Dhry.txt"), "w", encoding="utf-8") as f:
            f.write(dhry_text(vax_mips, day))
    return folder


def make_file_run(parent, name, ms_per_file, day, host="pi4",
                  board="Raspberry Pi 4 Model B Rev 1.4"):
    """A results folder parent/name of one x86 sharepacer run whose small files take
    ms_per_file each to write (4 KB, its lower-is-better headline figure), its path."""
    folder = os.path.join(parent, name)
    os.makedirs(folder)
    with open(os.path.join(FIXTURES, "sharepacerx86Lin.txt"), encoding="utf-8") as f:
        text = f.read()
    text = text.replace("Wed Dec 30 05:29:06 2026", date_of(day))
    text = text.replace("Wed Dec 30 05:29:22 2026", date_of(day, 16))
    text = text.replace(" ms/file     0.04 ", " ms/file     %.2f " % ms_per_file)
    with open(os.path.join(folder, "sharepacerx86Lin.txt"), "w", encoding="utf-8") as f:
        f.write(text)
    with open(os.path.join(folder, "machine.txt"), "w", encoding="utf-8") as f:
        f.write("host: %s\nboard: %s\nprocessor: Cortex-A72\ncores: 4\nmemory MB: 3838\n"
                "os: Debian GNU/Linux 12 (bookworm)\nstarted: %s\ntargets: x86\n"
                "emulated:\nnote:\nbusy: x86 sharepacer 0.00\n"
                "results: x86 sharepacerx86Lin.txt 1\n" % (host, board, date_of(day)))
    return folder

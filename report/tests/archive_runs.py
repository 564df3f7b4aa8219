# Small results folders for the archive's tests: one Linpack report each, of a machine
# description's host and board, with the day, the figure and the machine's load chosen, as
# ./run.sh leaves them without a run record.
import os

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "vm",
                       "Linpack.txt")
DAYS = ["Fri", "Sat", "Sun", "Mon", "Tue", "Wed", "Thu"]


def linpack_text(mflops, day):
    """The fixture's first Linpack report with its date on day (from 1, January 2027) and
    its speed mflops."""
    with open(FIXTURE, encoding="utf-8") as f:
        text = f.read()
    date = "%s Jan %2d 06:%02d:00 2027" % (DAYS[(day - 1) % 7], day, day % 60)
    text = text.replace("Wed Dec 30 05:27:00 2026", date)
    return text.replace("Speed    2816.77 MFLOPS", "Speed    %.2f MFLOPS" % mflops)


def make_run(parent, name, mflops, day, host="pi4", board="Raspberry Pi 4 Model B Rev 1.4",
             busy=0.0, repeats=1):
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
                "emulated:\nnote:\n" % (host, board, text.split("Opt 3 32 Bit, ")[1][:24]))
        for k in range(repeats):
            f.write("busy: x86 linpack %.2f\nresults: x86 Linpack.txt %d\n"
                    % (busy, 1 + k * lines))
    with open(os.path.join(folder, "Linpack.txt"), "w", encoding="utf-8") as f:
        f.write("".join(texts))
    return folder

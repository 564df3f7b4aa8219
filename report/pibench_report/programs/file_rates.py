# What the two file programs share: the parser of their reports (large files, random access,
# small files), their headline figures and the plot of their rates.
import os
import re

from .. import plots
from ..reading import end_check, label_from_title, numbers
from ..stats import HIGHER, LOWER
from .facts import Headline, Plot

HEADLINES = [Headline(r"write .* MB/s", "MB/s", HIGHER), Headline(r"read .* MB/s", "MB/s", HIGHER),
             Headline(r"small write 4 KB ms/file", "ms/file", LOWER),
             Headline(r"small read 4 KB ms/file", "ms/file", LOWER),
             Headline(r"random read 4 MB ms", "ms", LOWER)]
NOTE = "large files: mean MB/s of the three files"
# platterpacer's cached pass: shown, but no figure of the drive
CACHED = r"(write|read) cached .*"
CACHED_WHY = "the cached pass goes through the page cache: it measures memory, not the drive"
ERRORS = re.compile(r"^\s*(Error .*|Cannot .*|Not Enough Free Disk Space.*|This file system"
                    r" does not support.*|.*[Ff]ailed.*)$")


def parse_with_title(rep, lines, title):
    """A report of either file program, whose title line (title) holds its build label."""
    label_from_title(rep, lines, title)
    section = ""
    cached = False
    for i, line in enumerate(lines):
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
        if ERRORS.match(line) and not line.startswith("From File"):
            rep.notes.append(s)
    if rep.notes:
        rep.early(rep.notes[0])
    end_check(rep, lines, r"End of test", "End of test")


def data_folder(rep):
    """Where a report's data files were made, in words: the results folder's drive where
    that is the folder its report lies in (./run.sh without --data-dir), else the folder it
    printed; None where it printed none."""
    path = rep.values.get("path")
    if not path:
        return None
    here = os.path.realpath(os.path.dirname(rep.path) or ".")
    if os.path.normpath(path) == here:
        return "the results folder's drive (%s)" % path
    return path


def place(row):
    """A large-file row's size (in KB, "cached" before the test's name for the cached pass)."""
    keys = list(row)
    m = re.match(r"^(cached )?(\d+)$", str(row[keys[0]]))
    if m:
        return m.group(1) or "", "", int(m.group(2)) * 1024, keys[1:]
    return "", "", "", keys[1:]


def draw(reps, programs):
    """Bars of the MB/s of each report, one colour per run, hatched for the programs whose
    record asks for it (log scale)."""
    if not any(r.rows or r.values for r in reps):
        return None
    plt = plots.pyplot()
    names = []
    for r in reps:
        for n in r.values:
            if (n.startswith("write ") or n.startswith("read ") or n.startswith("small ")) \
                    and n.endswith("MB/s") and n not in names:
                names.append(n)
    # the rates each report has (an impossible one, None, left out)
    def rates(r):
        return [(i, n) for i, n in enumerate(names) if r.values.get(n) is not None]
    reps = [r for r in reps if rates(r)]
    fig, ax = plt.subplots(figsize=(11, 6))
    width = 0.8 / max(len(reps), 1)
    for k, r in enumerate(reps):
        xs = [i + k * width for i, _ in rates(r)]
        ys = [r.values[n] for _, n in rates(r)]
        ax.bar(xs, ys, width=width, color=plots.run_colour(r.run),
               hatch=programs[r.program].bar_hatch, edgecolor="white",
               label="%s %s" % (r.program, r.run.label))
    ax.set_xticks([i + 0.4 - width / 2 for i in range(len(names))])
    ax.set_xticklabels([n.replace(" MB/s", "") for n in names], rotation=30, ha="right")
    ax.set_ylabel("MB/second")
    ax.set_yscale("log")
    ax.set_title("File rates: large files and 200 small files")
    ax.legend()
    ax.grid(True, axis="y", alpha=0.3)
    plots.laid_out(fig)
    return plots.png(fig)


PLOT = Plot("files.png", "File rates (platterpacer, sharepacer)", 4, draw)

# Runs chosen from the archive read again as the report tool reads a results folder: each
# run's stored report texts put back at their own lines of their results files, with its
# run record and machine description, in a private folder, and parsed there into the report
# tool's Report objects and runs; the paths they show are those the runs were imported from.
import os
import tempfile

from .. import parse, runs as runs_of
from ..record import RECORD_FILE
from ..runs import MACHINE_FILE

# which runs --from-archive takes, among those the narrowing options leave
CHOICES = ("latest-per-machine", "latest", "all")


def choose(archive, choice, selection, where_of):
    """The archive ids of the runs the choice takes among the runs the selection leaves
    (where_of: the selection's conditions and parameters), oldest first: the latest run of
    each machine and target, the latest run, every run, or the ids given ("12,15")."""
    conditions, params = where_of(selection)
    text = ("SELECT DISTINCT ru.id, ru.machine_id, ru.target, ru.started FROM runs ru "
            "JOIN machines m ON ru.machine_id = m.id JOIN reports r ON r.run_id = ru.id" +
            "".join((" WHERE " if k == 0 else " AND ") + c for k, c in enumerate(conditions)))
    found = sorted(archive.rows(text, params), key=lambda r: (r[3] or "", r[0]))
    if choice == "all":
        return [r[0] for r in found]
    if choice == "latest":
        return [found[-1][0]] if found else []
    if choice == "latest-per-machine":
        latest = {}
        for run, machine, target, started in found:
            latest[(machine, target)] = run
        return sorted(latest.values(), key=[r[0] for r in found].index)
    wanted = []
    for part in choice.split(","):
        if not part.strip().isdigit():
            raise ValueError("--from-archive takes %s or run numbers (\"12,15\"), not \"%s\""
                             % (", ".join(CHOICES), choice))
        wanted.append(int(part))
    known = {r[0] for r in found}
    missing = [w for w in wanted if w not in known]
    if missing:
        raise ValueError("no run %s in the archive's selection" % ", ".join(map(str, missing)))
    return wanted


def safe_name(name, fallback):
    """A stored file name as a name in the private folder: its last part, never "." or
    ".." or empty (a stored name never reaches outside the folder)."""
    base = os.path.basename(name or "")
    return base if base not in ("", ".", "..") else fallback


def reports_of(archive, run_ids, problems):
    """The reports and runs of the archive's runs, as parse.parse_all and runs.group give
    them, read in a private folder that is gone on return."""
    if not run_ids:
        return [], []
    marks = ", ".join("?" * len(run_ids))
    runs = archive.rows("SELECT id, folder, record_text, machine_text FROM runs WHERE id IN "
                        "(%s) ORDER BY id" % marks, list(run_ids))
    texts = archive.rows("SELECT run_id, results_file, first_line, text FROM reports WHERE "
                         "run_id IN (%s) ORDER BY run_id, results_file, first_line, id"
                         % marks, list(run_ids))
    with tempfile.TemporaryDirectory(prefix="pibench-archive-") as private:
        folders, originals = {}, {}
        for run, folder, record_text, machine_text in runs:
            origin = folder or "run %d" % run
            loose = os.path.splitext(origin)[1] == ".txt"
            key = os.path.dirname(origin) if loose else origin
            if key not in folders:
                made = os.path.join(private, "%d" % len(folders))
                os.mkdir(made)
                folders[key] = made
                originals[made] = key
                for name, text in ((RECORD_FILE, record_text), (MACHINE_FILE, machine_text)):
                    if text and not loose:
                        with open(os.path.join(made, name), "w", encoding="utf-8") as f:
                            f.write(text)
            for_run = folders[key]
            files = {}
            for run_id, results_file, first_line, text in texts:
                if run_id == run:
                    name = safe_name(results_file, "results-%d.txt" % run)
                    files.setdefault(name, []).append((first_line or 1, text))
            for name, parts in files.items():
                put_back(os.path.join(for_run, name), parts)
        reports, found = parse.parse_all(sorted(folders.values(), key=lambda f: int(
            os.path.basename(f))))
        problems += [p for p in found if not p.path.startswith(private)]
        grouped = runs_of.group(reports, found)
        for rep in reports:
            made = os.path.dirname(rep.path)
            rep.path = os.path.join(originals.get(made, made), os.path.basename(rep.path))
        for run in grouped:
            run.folder = originals.get(run.folder, run.folder)
            if run.machine is not None:
                run.machine.path = os.path.join(run.folder, os.path.basename(run.machine.path))
        # a problem of the private copy is the stored run's own
        for p in found:
            if p.path.startswith(private):
                rest = os.path.relpath(p.path, private).split(os.sep, 1)
                origin = originals.get(os.path.join(private, rest[0]), "")
                p.path = os.path.join(origin, rest[1]) if len(rest) > 1 else origin
                problems.append(p)
    return reports, grouped


def put_back(path, parts):
    """A results file of the stored reports, each text from its own first line (the lines
    between filled with empty ones, so that lines counted in the run record still hold)."""
    line = 1
    with open(path, "w", encoding="utf-8", newline="") as f:
        for k, (first, text) in enumerate(sorted(parts)):
            if first > line:
                f.write("\n" * (first - line))
                line = first
            f.write(text)
            line += text.count("\n")
            if k + 1 < len(parts) and not text.endswith("\n"):
                f.write("\n")  # a part cut within its last line, another after it
                line += 1

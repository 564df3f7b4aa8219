# Tests of the archive under faults, on real SQLite files and real processes: imports
# killed with SIGKILL at many moments leave the run whole or absent, two imports at once
# lose and duplicate nothing, hostile text is stored as it is, a damaged file, a newer
# version or an unreachable server give one line and a non-zero status, and an archive
# locked by another process or on a full disk is said to be so.
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from pibench_report import parse  # noqa: E402
from pibench_report.__main__ import main as report_main  # noqa: E402
from pibench_report.archive import schema, store  # noqa: E402
from pibench_report.archive.importing import import_paths  # noqa: E402
from test_hostile import fill, small_fs  # noqa: E402,F401 (small_fs: a fixture)

GOLDEN = os.path.join(HERE, "golden", "runs")
REPORT_SH = os.path.join(os.path.dirname(os.path.dirname(HERE)), "report.sh")
KILLS = 14            # imports killed, at moments spread over the import's transaction
LINPACK_COPIES = 150  # reports of the folder killed: its transaction lasts a while


def big_folder(base):
    """A results folder of many reports: the pi folder with its Linpack.txt appended to
    itself many times, each copy's reports of another year."""
    folder = os.path.join(base, "pi1-20261230-053320")
    shutil.copytree(os.path.join(GOLDEN, "pi"), folder)
    with open(os.path.join(GOLDEN, "pi", "Linpack.txt"), encoding="utf-8") as f:
        linpack = f.read()
    with open(os.path.join(folder, "Linpack.txt"), "w", encoding="utf-8") as f:
        for n in range(LINPACK_COPIES):  # a year apart each
            f.write(linpack.replace(" 2026", " %d" % (1960 + n)))
    return folder


def import_command(archive, *paths):
    return [REPORT_SH, "--archive", archive, "--import"] + list(paths)


def run_reports(archive, folder):
    """How many reports of the folder's runs the archive holds (read as any reader reads
    it: a killed import's journal is rolled back first)."""
    c = sqlite3.connect(archive)
    try:
        return c.execute("SELECT COUNT(*) FROM reports p JOIN runs r ON p.run_id = r.id "
                         "WHERE r.folder = ?", (os.path.realpath(folder),)).fetchone()[0]
    finally:
        c.close()


def test_an_import_killed_at_any_moment_leaves_the_whole_run_or_none(tmp_path):
    folder = big_folder(str(tmp_path))
    reports, _ = parse.parse_all([folder])
    whole = len(reports)
    base = str(tmp_path / "base.sqlite")
    with store.open_archive(base) as a:
        import_paths(a, [os.path.join(GOLDEN, "pc")])
        before = a.rows("SELECT COUNT(*) FROM reports")[0][0]
    # the transaction's length, from its journal's appearing to its commit
    archive = str(tmp_path / "archive.sqlite")
    shutil.copy(base, archive)
    journal = archive + "-journal"
    child = subprocess.Popen(import_command(archive, folder), stdout=subprocess.DEVNULL)
    while not os.path.exists(journal) and child.poll() is None:
        pass
    began = time.monotonic()
    while os.path.exists(journal):  # the commit removes it
        pass
    span = time.monotonic() - began
    assert child.wait() == 0
    assert run_reports(archive, folder) == whole
    outcomes = {"none": 0, "whole": 0, "within": 0}
    for n in range(KILLS):
        if os.path.exists(journal):
            os.remove(journal)
        shutil.copy(base, archive)
        child = subprocess.Popen(import_command(archive, folder), stdout=subprocess.DEVNULL)
        if n % 4 == 3:
            # before the transaction: while the process starts and reads the folder
            time.sleep(0.05 * n / KILLS)
        else:
            while not os.path.exists(journal) and child.poll() is None:
                pass
            # from the transaction's first write to a fifth of its length after its end
            deadline = time.monotonic() + span * 1.2 * n / (KILLS - 1)
            while time.monotonic() < deadline and child.poll() is None:
                pass
        if child.poll() is None:
            child.send_signal(signal.SIGKILL)
        child.wait()
        if os.path.exists(journal) and os.path.getsize(journal) > 0:
            outcomes["within"] += 1  # a hot journal: killed within the transaction
        found = run_reports(archive, folder)
        assert found in (0, whole), "import %d left %d of %d reports" % (n, found, whole)
        outcomes["none" if found == 0 else "whole"] += 1
        with store.open_archive(archive) as a:
            assert a.rows("SELECT COUNT(*) FROM reports")[0][0] == before + found
            orphans = a.rows("SELECT COUNT(*) FROM figures f LEFT JOIN reports p ON "
                             "f.report_id = p.id WHERE p.id IS NULL")[0][0]
            assert orphans == 0
    print("kill -9 of %d imports of %d reports (transaction %.3f s): %d left nothing, %d "
          "whole, %d killed within the transaction" % (KILLS, whole, span, outcomes["none"],
                                                       outcomes["whole"], outcomes["within"]))
    assert outcomes["within"] >= 1
    assert outcomes["none"] >= outcomes["within"]  # a hot journal is rolled back, never kept


def figures_expected(paths):
    from pibench_report.tidy import report_observations as entries
    reports, _ = parse.parse_all(paths)
    return len(reports), sum(1 for r in reports for e in entries(r)
                             if isinstance(e.value, (int, float)) and not isinstance(e.value, bool))


def test_two_imports_at_once_lose_nothing_and_duplicate_nothing(tmp_path):
    folders = [big_folder(str(tmp_path))] + [os.path.join(GOLDEN, n) for n in ("pc", "record")]
    archive = str(tmp_path / "archive.sqlite")
    # both at once, the same folders in opposite orders, into an archive neither has made
    children = [subprocess.Popen(import_command(archive, *order), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
                for order in (folders, folders[::-1])]
    results = [c.communicate() + (c.returncode,) for c in children]
    assert [r[2] for r in results] == [0, 0], results
    reports, figures = figures_expected(folders)
    with store.open_archive(archive) as a:
        assert a.rows("SELECT COUNT(*) FROM reports")[0][0] == reports
        assert a.rows("SELECT COUNT(*) FROM figures")[0][0] == figures
        # (thermwatch's reports are in the run of its folder's first CPU target)
        assert a.rows("SELECT COUNT(*) FROM runs")[0][0] == 6
        assert a.rows("SELECT COUNT(*) FROM archive_version")[0][0] == 1
    added = sorted(int(r[0].split(" reports added")[0].rsplit(" ", 1)[1]) for r in results)
    print("two imports at once: %s; %d reports, %d figures in the archive"
          % (" / ".join(r[0].strip() for r in results), reports, figures))
    assert sum(added) == reports


def test_hostile_text_is_stored_as_it_is(tmp_path):
    folder = tmp_path / "host-20261230-053320"
    shutil.copytree(os.path.join(GOLDEN, "pi64"), folder)
    hostile = "x'); DROP TABLE runs; -- \"?%s"
    machine = (folder / "machine.txt").read_text()
    machine = machine.replace("host: vm", "host: " + hostile).replace("note: ", "note: " + hostile)
    (folder / "machine.txt").write_text(machine)
    with store.open_archive(str(tmp_path / "a.sqlite")) as a:
        assert import_paths(a, [str(folder)]).reports == 3
        assert a.rows("SELECT host FROM machines") == [(hostile,)]
        assert a.rows("SELECT note FROM runs")[0][0].startswith(hostile)
        assert set(schema.TABLES) <= set(a.tables())


def report_sh(*args):
    done = subprocess.run([REPORT_SH] + list(args), capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def newer(path):
    with store.open_archive(path) as a:
        a.run("UPDATE archive_version SET version = ?", (schema.CURRENT + 1,))


def damaged(path):
    with open(path, "wb") as f:
        f.write(b"SQLite format 3\x00" + os.urandom(8192))


def foreign(path):
    c = sqlite3.connect(path)
    c.execute("CREATE TABLE photos (name TEXT)")
    c.commit()
    c.close()


@pytest.mark.parametrize("make, where, message", [
    (damaged, "{tmp}/archive.sqlite", "{tmp}/archive.sqlite is not an archive"),
    (foreign, "{tmp}/archive.sqlite", "{tmp}/archive.sqlite is a database but not an archive "
     "of the suite (it has other tables: photos)"),
    (newer, "{tmp}/archive.sqlite", "{tmp}/archive.sqlite is an archive of version %d, newer "
     "than this suite knows (%d)" % (schema.CURRENT + 1, schema.CURRENT)),
    (None, "postgresql://lab:pa55word@/bench?host={tmp}/no-server",
     "postgresql://lab@/bench?host={tmp}/no-server: cannot connect: "),
    (None, "postgresql://lab@/bench?host={tmp}/no-server&password=pa55word",
     "postgresql://lab@/bench?host={tmp}/no-server: cannot connect: "),
    (None, "POSTGRESQL://lab:pa55word@/bench?host={tmp}/no-server",
     "POSTGRESQL://lab@/bench?host={tmp}/no-server: cannot connect: "),
    (None, "host={tmp}/no-server user=lab password=pa55word dbname=bench",
     "--archive takes a postgresql:// URL, not libpq's key=value form: give "
     "postgresql://lab@/bench?host={tmp}/no-server (its password from "),
])
def test_an_archive_that_cannot_be_used_gives_one_line_and_status_2(tmp_path, make, where, message):
    where = where.format(tmp=tmp_path)
    if make:
        make(where)
    before = open(where, "rb").read() if make else None
    status, out, err = report_sh("--archive", where, "--import", os.path.join(GOLDEN, "pi64"))
    assert status == 2
    assert err.startswith("report: " + message.format(tmp=tmp_path)), err
    assert len(err.splitlines()) == 1
    assert "Traceback" not in err and "pa55word" not in err + out
    if make:
        assert open(where, "rb").read() == before


# Holds a lock of the SQLite file argv[1] (BEGIN argv[2]) until its standard input ends
LOCK_HOLDER = """
import sqlite3, sys
connection = sqlite3.connect(sys.argv[1], isolation_level=None)
connection.execute("BEGIN " + sys.argv[2])
connection.execute("UPDATE archive_version SET version = version")
print("held", flush=True)
sys.stdin.read()
connection.execute("ROLLBACK")
"""
PI64 = os.path.join(GOLDEN, "pi64")

# (the other process's lock, the command, what the line says after the archive's name)
LOCKED = [
    ("IMMEDIATE", ["--import", PI64], " is locked by another process (waited 0.5 s for it to "
     "finish); %s was not imported" % PI64),
    ("EXCLUSIVE", ["--import", PI64], " is locked by another process (waited 0.5 s for it to "
     "finish)"),
    ("EXCLUSIVE", ["--history"], " is locked by another process (waited 0.5 s for it to "
     "finish)"),
    ("EXCLUSIVE", ["--export", "{tmp}/out.csv"], " is locked by another process (waited "
     "0.5 s for it to finish)"),
]


@pytest.mark.parametrize("lock, command, said", LOCKED,
                         ids=["writer-import", "exclusive-import", "exclusive-history",
                              "exclusive-export"])
def test_a_locked_archive_is_said_to_be_locked_and_how_long_it_waited(tmp_path, capsys,
                                                                      monkeypatch, lock,
                                                                      command, said):
    archive = str(tmp_path / "archive.sqlite")
    with store.open_archive(archive) as a:
        import_paths(a, [os.path.join(GOLDEN, "pc")])
        before = a.rows("SELECT COUNT(*) FROM reports")[0][0]
    monkeypatch.setattr(store, "BUSY_SECONDS", 0.5)
    holder = subprocess.Popen([sys.executable, "-c", LOCK_HOLDER, archive, lock],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline() == "held\n"
        status = report_main(["--archive", archive] +
                             [c.format(tmp=tmp_path) for c in command])
    finally:
        holder.stdin.close()
        holder.wait()
    out, err = capsys.readouterr()
    assert (status, out) == (2, "")
    assert err == "report: %s%s\n" % (archive, said)
    with store.open_archive(archive) as a:
        assert a.rows("SELECT COUNT(*) FROM reports")[0][0] == before
    assert not os.path.exists(tmp_path / "out.csv")


# (whether the archive is there before the disk is full, what the line says after its name)
FULL = [(True, ": the disk is full; {folder} was not imported"),
        (False, ": the disk is full")]


@pytest.mark.parametrize("there, said", FULL, ids=["archive", "new-archive"])
def test_an_archive_on_a_full_disk_is_said_to_be_on_a_full_disk(small_fs, tmp_path, there,
                                                                said):
    archive = str(small_fs / "archive.sqlite")
    if there:
        with store.open_archive(archive) as a:
            import_paths(a, [PI64])
        before = open(archive, "rb").read()
    folder = big_folder(str(tmp_path))
    fill(small_fs, 0)
    status, out, err = report_sh("--archive", archive, "--import", folder)
    assert (status, out) == (2, "")
    assert err == "report: %s%s\n" % (archive, said.format(folder=folder))
    if there:
        assert open(archive, "rb").read() == before

# Tests of the archive on real SQLite files: what an import stores of the golden results,
# that nothing is stored twice, that an appended folder adds only its new reports, the
# schema's forward migrations from every earlier version, and archives it refuses.
import os
import shutil
import sqlite3
import sys
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from pibench_report import parse, runs  # noqa: E402
from pibench_report.archive import schema, store  # noqa: E402
from pibench_report.archive.importing import import_paths  # noqa: E402
from pibench_report.tidy import report_observations as entries  # noqa: E402

GOLDEN = os.path.join(HERE, "golden", "runs")
FOLDERS = ["record", "pc", "pi", "pi64"]


def counts(archive):
    return {t: archive.rows("SELECT COUNT(*) FROM %s" % t)[0][0]
            for t in ("machines", "runs", "reports", "figures")}


def numeric_entries(reports):
    return sum(1 for r in reports for e in entries(r)
               if isinstance(e.value, (int, float)) and not isinstance(e.value, bool))


@pytest.fixture
def archive(tmp_path):
    with store.open_archive(str(tmp_path / "archive.sqlite")) as a:
        yield a


def test_import_stores_every_run_report_and_figure_of_the_golden_folders(archive):
    for name in FOLDERS:
        folder = os.path.join(GOLDEN, name)
        reports, problems = parse.parse_all([folder])
        found = runs.group(reports, problems)
        before = counts(archive)
        done = import_paths(archive, [folder])
        after = counts(archive)
        assert (done.runs, done.new_runs, done.reports, done.known) == \
            (len(found), len(found), len(reports), 0), name
        assert after["runs"] - before["runs"] == len(found)
        assert after["reports"] - before["reports"] == len(reports)
        assert after["figures"] - before["figures"] == numeric_entries(reports)
    # record, pc and pi64 ran on the same PC, pi on a Raspberry Pi
    assert counts(archive)["machines"] == 2
    # the record's run: its facts from run.jsonl
    rows = archive.rows("SELECT target, emulator, emulated, busy, clock_reduced, record, "
                        "suite_commit, started FROM runs WHERE folder LIKE ? ORDER BY id",
                        ("%/record",))
    # (thermwatch's reports belong to the run of the folder's first CPU target, x86)
    assert rows == [("x86", None, 0, 1, 1, 1, "54254ed", "2026-12-30T05:26:45Z"),
                    ("armv7", "qemu", 1, 0, 0, 1, "54254ed", "2026-12-30T05:26:45Z")]
    linpack = archive.rows(
        "SELECT f.test, f.unit, f.direction, f.value, f.headline, r.arithmetic, r.seconds, "
        "r.verdict, r.precision FROM figures f JOIN reports r ON f.report_id = r.id "
        "JOIN runs u ON r.run_id = u.id WHERE u.folder LIKE ? AND u.target = 'x86' AND "
        "r.program = 'linpack' AND f.headline = 1", ("%/record",))
    assert linpack == [("MFLOPS", "MFLOPS", "more", 2816.77, 1, "x87", 17.4, "as expected",
                        "double")]


def test_the_reports_texts_are_their_files_byte_for_byte(archive):
    folder = os.path.join(GOLDEN, "pi")
    import_paths(archive, [folder])
    for name in ("Linpack.txt", "sharepacer.txt", "whets.txt"):
        texts = archive.rows("SELECT text, first_line, last_line FROM reports WHERE "
                             "results_file = ? ORDER BY first_line", (name,))
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            whole = f.read()
        lines = whole.split("\n")
        first = texts[0][1]
        # the reports, one after the other, are the file from the first one's line
        assert "".join(t for t, _, _ in texts) == "\n".join(lines[first - 1:])
        for text, first_line, last_line in texts:
            assert text.count("\n") >= last_line - first_line
            assert lines[last_line - 1].strip()
    # two Linpack reports (single and double precision) in one file
    assert [r[0] for r in archive.rows("SELECT precision FROM reports WHERE results_file = "
                                       "'Linpack.txt' ORDER BY first_line")] == ["single", "double"]


def test_importing_again_adds_nothing_and_an_appended_folder_adds_its_new_reports(archive, tmp_path):
    folder = tmp_path / "pi1-20261230-053320"
    folder.mkdir()
    shutil.copy(os.path.join(GOLDEN, "pi", "machine.txt"), folder)
    source = open(os.path.join(GOLDEN, "pi", "Linpack.txt"), encoding="utf-8").read()
    reports, _ = parse.parse_all([os.path.join(GOLDEN, "pi", "Linpack.txt")])
    cut = "\n".join(source.split("\n")[:reports[1].line - 1]) + "\n"
    assert len(reports) == 2 and cut != source
    (folder / "Linpack.txt").write_text(cut)
    first = import_paths(archive, [str(folder)])
    assert (first.new_runs, first.reports, first.known) == (1, 1, 0)
    again = import_paths(archive, [str(folder)])
    assert (again.new_runs, again.reports, again.known) == (0, 0, 1)
    before = counts(archive)
    (folder / "Linpack.txt").write_text(source)  # a later run appended its report
    appended = import_paths(archive, [str(folder)])
    assert (appended.new_runs, appended.reports, appended.known) == (0, 1, 1)
    after = counts(archive)
    assert (after["runs"], after["reports"]) == (before["runs"], before["reports"] + 1)
    assert after["figures"] > before["figures"]


def test_a_loose_file_gets_a_run_of_its_own_by_its_first_date_and_label(archive, tmp_path):
    loose = tmp_path / "whets.txt"
    shutil.copy(os.path.join(HERE, "fixtures", "vm", "whets.txt"), loose)
    done = import_paths(archive, [str(loose)])
    assert (done.runs, done.reports) == (1, 1)
    started, target, folder, record = archive.rows(
        "SELECT started, target, folder, record FROM runs")[0]
    reports, _ = parse.parse_all([str(loose)])
    assert started == time.strftime("%Y-%m-%dT%H:%M:%SZ",
                                    time.strptime(reports[0].date, "%a %b %d %H:%M:%S %Y"))
    assert (folder, record) == (str(loose), 0)
    assert import_paths(archive, [str(loose)]).reports == 0
    # a report of another build appended to the file: the same run, one report more
    with open(os.path.join(HERE, "fixtures", "three", "armv7", "whets.txt"), encoding="utf-8") as f:
        other = f.read()
    with open(loose, "a", encoding="utf-8") as f:
        f.write(other)
    appended = import_paths(archive, [str(loose)])
    assert (appended.new_runs, appended.reports, appended.known) == (0, 1, 1)
    assert archive.rows("SELECT COUNT(DISTINCT build_label) FROM reports") == [(2,)]


def hand_made(path, version):
    """An SQLite archive of an earlier version with one machine, run and report, as that
    version's code made them."""
    connection = sqlite3.connect(path)
    for statement in schema.statements("sqlite", 0, version):
        connection.execute(statement)
    connection.execute("INSERT INTO machines (host, key) VALUES ('old', 'm1')")
    connection.execute("INSERT INTO runs (machine_id, started, busy, clock_reduced, record, key) "
                       "VALUES (1, '2026-01-01T00:00:00Z', 0, 0, 0, 'r1')")
    connection.execute("INSERT INTO reports (run_id, program, complete, text, digest) "
                       "VALUES (1, 'linpack', 1, 'old text', 'd1')")
    connection.commit()
    connection.close()


@pytest.mark.parametrize("version", range(1, schema.CURRENT))
def test_an_archive_of_every_earlier_version_is_migrated_forward(tmp_path, version):
    path = str(tmp_path / "old.sqlite")
    hand_made(path, version)
    with store.open_archive(path) as archive:
        assert archive.version() == schema.CURRENT
        assert archive.rows("SELECT host FROM machines") == [("old",)]
        assert archive.rows("SELECT text FROM reports") == [("old text",)]
        columns = {r[1] for r in archive.rows("PRAGMA table_info(runs)")}
        assert {"record_text", "machine_text", "emulated"} <= columns
        assert import_paths(archive, [os.path.join(GOLDEN, "pi64")]).reports == 3
    # opened again, nothing is migrated twice
    with store.open_archive(path) as archive:
        assert archive.version() == schema.CURRENT
        assert counts(archive)["reports"] == 4


def test_a_fresh_archive_is_made_by_the_migrations_too(archive):
    assert archive.version() == schema.CURRENT
    assert set(schema.TABLES) <= set(archive.tables())


@pytest.mark.parametrize("content, message", [
    (b"this is not a database, only text\n" * 200, "is not an archive (not an SQLite database file)"),
    (b"SQLite format 3\x00" + b"\x07" * 4000, "is not an archive"),
])
def test_a_damaged_file_is_refused_in_one_line_and_kept(tmp_path, content, message):
    path = tmp_path / "archive.sqlite"
    path.write_bytes(content)
    with pytest.raises(store.ArchiveError) as e:
        store.open_archive(str(path))
    assert message in str(e.value) and str(path) in str(e.value)
    assert "\n" not in str(e.value)
    assert path.read_bytes() == content


def test_a_foreign_database_and_a_newer_version_are_refused(tmp_path):
    foreign = tmp_path / "foreign.sqlite"
    c = sqlite3.connect(foreign)
    c.execute("CREATE TABLE accounts (name TEXT)")
    c.commit()
    c.close()
    with pytest.raises(store.ArchiveError, match="not an archive of the suite.*accounts"):
        store.open_archive(str(foreign))
    newer = tmp_path / "newer.sqlite"
    hand_made(str(newer), schema.CURRENT)
    c = sqlite3.connect(newer)
    c.execute("UPDATE archive_version SET version = ?", (schema.CURRENT + 1,))
    c.commit()
    c.close()
    with pytest.raises(store.ArchiveError, match="version %d, newer than this suite knows \\(%d\\)"
                       % (schema.CURRENT + 1, schema.CURRENT)):
        store.open_archive(str(newer))
    # refused, left as it was
    c = sqlite3.connect(newer)
    assert c.execute("SELECT version FROM archive_version").fetchall() == [(schema.CURRENT + 1,)]


@pytest.mark.parametrize("where, shown", [
    ("postgresql://lab:s3cret@db.example:5432/bench", "postgresql://lab@db.example:5432/bench"),
    ("postgresql://lab@db/bench?password=s3cret&sslmode=require",
     "postgresql://lab@db/bench?sslmode=require"),
    ("postgres://:s3cret@db/bench", "postgres://@db/bench"),
    ("postgresql:///bench?host=/run/pg", "postgresql:///bench?host=/run/pg"),
    ("results/archive.sqlite", "results/archive.sqlite"),
])
def test_a_connection_string_is_shown_without_its_password(where, shown):
    assert store.shown_name(where) == shown
    assert "s3cret" not in store.shown_name(where)
    said = store.one_line("connection to %s failed:\n  password s3cret refused" % where,
                          store.password_of(where))
    assert ("s3cret" in said) == ("s3cret" not in where) and "\n" not in said


def test_a_password_written_encoded_is_kept_out_of_messages_in_both_forms():
    where = "postgresql://lab:p%40ss%2Fw0rd@db/bench"
    assert store.shown_name(where) == "postgresql://lab@db/bench"
    said = store.one_line("p@ss/w0rd or p%40ss%2Fw0rd", store.password_of(where))
    assert said == "*** or ***"

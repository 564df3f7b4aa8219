# Tests of the archive on a real PostgreSQL 15 server (started by archive_postgresql.py,
# which names it in PIBENCH_TEST_POSTGRES): the same import and export as on SQLite, the
# migrations, archives refused, passwords from the pgpass file or the environment and never
# shown (a URL of any case, libpq's key=value form refused with the URL to give), several
# imports at once, and imports killed within their transaction.
import os
import signal
import urllib.parse
import subprocess
import sys
import time

import psycopg
import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from pibench_report import parse, runs  # noqa: E402
from pibench_report.archive import schema, store  # noqa: E402
from pibench_report.archive.importing import import_paths  # noqa: E402
from pibench_report.archive.selecting import reports_of, select_runs  # noqa: E402
from test_archive_faults import big_folder, figures_expected  # noqa: E402
from test_archive_select import tool_output  # noqa: E402

GOLDEN = os.path.join(HERE, "golden", "runs")
REPORT_SH = os.path.join(os.path.dirname(os.path.dirname(HERE)), "report.sh")
FOLDERS = [os.path.realpath(os.path.join(GOLDEN, n)) for n in ("pc", "record", "pi", "pi64")]
IMPORTERS = 4  # processes importing into one archive at once, as a fleet's hosts do
KILLS = 8


class Server:
    """The server archive_postgresql.py started: URLs of new databases of it."""

    def __init__(self, url):
        self.url = url

    def database(self, name):
        with psycopg.connect(self.url, autocommit=True) as c:
            c.execute('DROP DATABASE IF EXISTS "%s" WITH (FORCE)' % name)
            c.execute('CREATE DATABASE "%s"' % name)
        return self.url.replace("/postgres?", "/%s?" % name)


@pytest.fixture(scope="session")
def server():
    url = os.environ.get("PIBENCH_TEST_POSTGRES")
    if not url:
        pytest.skip("no server: run archive_postgresql.py")
    return Server(url)


@pytest.fixture
def database(server, request):
    return server.database(request.node.name.split("[")[0][:40].lower())


def runs_expected(paths):
    """The runs the report tool makes of each folder on its own (each import's runs)."""
    return sum(len(runs.group(*parse.parse_all([p]))) for p in paths)


def test_import_and_export_on_postgresql_are_those_of_the_report_tool(database):
    with store.open_archive(database) as archive:
        assert archive.engine == "postgresql"
        first = import_paths(archive, FOLDERS)
        again = import_paths(archive, FOLDERS)
        reports, problems = parse.parse_all(FOLDERS)
        made = runs_expected(FOLDERS)
        assert (first.runs, first.new_runs, first.reports, first.known) == (made, made,
                                                                             len(reports), 0)
        assert (again.new_runs, again.reports, again.known) == (0, 0, len(reports))
        direct = tool_output(reports, problems, runs.group(reports, problems))
        back, found, said = reports_of(archive, select_runs(archive))
        assert tool_output(back, said, found) == direct
        # a report's text is its file's lines, byte for byte
        text, first = archive.rows("SELECT text, first_line FROM reports p JOIN runs r ON "
                                   "p.run_id = r.id WHERE r.folder = ? AND p.results_file = "
                                   "'whets.txt'", (FOLDERS[3],))[0]
        with open(os.path.join(FOLDERS[3], "whets.txt"), encoding="utf-8") as f:
            assert text == "\n".join(f.read().split("\n")[first - 1:])


def hand_made(url, version):
    with psycopg.connect(url, autocommit=True) as c:
        for statement in schema.statements("postgresql", 0, version):
            c.execute(statement)
        c.execute("INSERT INTO machines (host, key) VALUES ('old', 'm1')")
        c.execute("INSERT INTO runs (machine_id, started, busy, clock_reduced, record, key) "
                  "VALUES (1, '2026-01-01T00:00:00Z', 0, 0, 0, 'r1')")


@pytest.mark.parametrize("version", range(1, schema.CURRENT))
def test_every_earlier_version_is_migrated_forward(database, version):
    hand_made(database, version)
    with store.open_archive(database) as archive:
        assert archive.version() == schema.CURRENT
        assert archive.rows("SELECT host FROM machines") == [("old",)]
        # the ids go on after the rows there (an identity column, not a copied sequence)
        assert import_paths(archive, [FOLDERS[3]]).reports == 3
        assert archive.rows("SELECT key FROM runs WHERE machine_text IS NULL AND emulated IS "
                            "NULL") == [("r1",)]


def test_a_newer_version_and_a_foreign_database_are_refused(database, server):
    hand_made(database, schema.CURRENT)
    with psycopg.connect(database, autocommit=True) as c:
        c.execute("UPDATE archive_version SET version = %s", (schema.CURRENT + 1,))
    with pytest.raises(store.ArchiveError, match="is an archive of version %d, newer"
                       % (schema.CURRENT + 1)):
        store.open_archive(database)
    foreign = server.database("foreign")
    with psycopg.connect(foreign, autocommit=True) as c:
        c.execute("CREATE TABLE invoices (n INTEGER)")
    with pytest.raises(store.ArchiveError, match="not an archive of the suite .*invoices"):
        store.open_archive(foreign)


def report_sh(*args, env=None, cwd=None):
    done = subprocess.run([REPORT_SH] + list(args), capture_output=True, text=True,
                          env=dict(os.environ, **(env or {})), cwd=cwd)
    return done.returncode, done.stdout, done.stderr


def password():
    with open(os.environ["PGPASSFILE"]) as f:
        return f.read().strip().rsplit(":", 1)[1]


def test_passwords_come_from_the_pgpass_file_or_the_environment_and_are_never_shown(database, tmp_path):
    secret = password()
    # PGPASSFILE (the fixture's), then PGPASSWORD with an empty pgpass file
    status, out, err = report_sh("--archive", database, "--import", FOLDERS[3])
    assert (status, err) == (0, "")
    assert out == "Archive %s: 1 run (1 new), 3 reports added, 0 already there\n" % database
    empty = tmp_path / "empty"
    empty.write_text("")
    empty.chmod(0o600)
    status, out, err = report_sh("--archive", database, "--import", FOLDERS[3],
                                 env={"PGPASSFILE": str(empty), "PGPASSWORD": secret})
    assert (status, err) == (0, "")
    # no password at all, and a wrong one in the URL: one line, the URL without it
    status, out, err = report_sh("--archive", database, "--import", FOLDERS[3],
                                 env={"PGPASSFILE": str(empty)})
    assert status == 2 and len(err.splitlines()) == 1
    assert err.startswith("report: %s: cannot connect: " % database)
    wrong = database.replace("bench@", "bench:Wr0ngPa55@")
    status, out, err = report_sh("--archive", wrong, "--import", FOLDERS[3],
                                 env={"PGPASSFILE": str(empty)})
    assert status == 2 and len(err.splitlines()) == 1
    assert err.startswith("report: %s: cannot connect: " % database)
    assert "password authentication failed" in err
    assert "Wr0ngPa55" not in out + err and secret not in out + err
    assert "Traceback" not in err


def test_a_url_of_any_case_is_one_and_a_key_value_string_is_refused_with_one_that_works(
        database, tmp_path):
    scratch = tmp_path / "cwd"
    scratch.mkdir()
    url = urllib.parse.urlsplit(database)
    socket = urllib.parse.parse_qs(url.query)["host"][0]
    given = "user=%s dbname=%s host=%s password='Wr0ng Pa55'" % (url.username, url.path[1:],
                                                                 socket)
    status, out, err = report_sh("--archive", given, "--import", FOLDERS[3], cwd=scratch)
    assert (status, out) == (2, "") and len(err.splitlines()) == 1
    assert "Wr0ng" not in err and os.listdir(scratch) == []
    said = "report: --archive takes a postgresql:// URL, not libpq's key=value form: give "
    assert err.startswith(said), err
    instead = err[len(said):].split(" (its password from")[0]
    status, out, err = report_sh("--archive", instead, "--import", FOLDERS[3], cwd=scratch)
    assert (status, err) == (0, "")
    assert out == "Archive %s: 1 run (1 new), 3 reports added, 0 already there\n" % instead
    upper = "POSTGRESQL" + database[len("postgresql"):]
    status, out, err = report_sh("--archive", upper, "--import", FOLDERS[3], cwd=scratch)
    assert (status, err) == (0, "")
    assert out == "Archive %s: 1 run (0 new), 0 reports added, 3 already there\n" % upper
    empty = tmp_path / "empty"
    empty.write_text("")
    empty.chmod(0o600)
    wrong = upper.replace("bench@", "bench:Wr0ngPa55@")
    status, out, err = report_sh("--archive", wrong, "--import", FOLDERS[3], cwd=scratch,
                                 env={"PGPASSFILE": str(empty)})
    assert (status, out) == (2, "") and len(err.splitlines()) == 1
    assert err.startswith("report: %s: cannot connect: " % upper), err
    assert "password authentication failed" in err and "Wr0ngPa55" not in err
    assert os.listdir(scratch) == []


def test_several_imports_at_once_lose_nothing_and_duplicate_nothing(database, tmp_path):
    folders = [big_folder(str(tmp_path))] + FOLDERS
    orders = [folders[n:] + folders[:n] for n in range(IMPORTERS)]
    # all at once into a database none of them has made the archive in
    children = [subprocess.Popen([REPORT_SH, "--archive", database, "--import"] + order,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                for order in orders]
    results = [c.communicate() + (c.returncode,) for c in children]
    assert [r[2] for r in results] == [0] * IMPORTERS, results
    reports, figures = figures_expected(folders)
    with store.open_archive(database) as archive:
        assert archive.rows("SELECT COUNT(*) FROM reports") == [(reports,)]
        assert archive.rows("SELECT COUNT(*) FROM figures") == [(figures,)]
        assert archive.rows("SELECT COUNT(*) FROM runs") == [(runs_expected(folders),)]
        assert archive.rows("SELECT COUNT(*) FROM machines") == [(2,)]
        assert archive.rows("SELECT COUNT(*) FROM archive_version") == [(1,)]
    added = [int(r[0].split(" reports added")[0].rsplit(" ", 1)[1]) for r in results]
    print("%d imports at once into PostgreSQL: reports added %s (%d in all), %d figures"
          % (IMPORTERS, added, reports, figures))
    assert sum(added) == reports


def writing_backends(url):
    """The other connections of the database that are within a transaction that wrote."""
    with psycopg.connect(url, autocommit=True) as c:
        return c.execute("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = "
                         "current_database() AND pid <> pg_backend_pid() AND backend_xid IS "
                         "NOT NULL").fetchone()[0]


def test_an_import_killed_within_its_transaction_leaves_nothing(database, tmp_path):
    folder = big_folder(str(tmp_path))
    whole = len(parse.parse_all([folder])[0])
    with store.open_archive(database):
        pass  # the schema made first
    outcomes = {"none": 0, "whole": 0, "within": 0}
    for n in range(KILLS):
        child = subprocess.Popen([REPORT_SH, "--archive", database, "--import", folder],
                                 stdout=subprocess.DEVNULL)
        # wait for its transaction's first write, then kill it at once or a little later
        while child.poll() is None and not writing_backends(database):
            pass
        if child.poll() is None:
            time.sleep(0.01 * n)
            within = writing_backends(database) > 0
            child.send_signal(signal.SIGKILL)
            outcomes["within"] += int(within)
        child.wait()
        # the server ends the dead client's transaction
        deadline = time.monotonic() + 30
        while writing_backends(database) and time.monotonic() < deadline:
            pass
        with store.open_archive(database) as archive:
            found = archive.rows("SELECT COUNT(*) FROM reports")[0][0]
            if found:
                archive.run("DELETE FROM figures")
                archive.run("DELETE FROM reports")
        assert found in (0, whole)
        outcomes["none" if found == 0 else "whole"] += 1
    print("kill -9 of %d imports into PostgreSQL of %d reports: %d left nothing, %d whole, "
          "%d seen within the transaction" % (KILLS, whole, outcomes["none"], outcomes["whole"],
                                              outcomes["within"]))
    assert outcomes["within"] >= 1 and outcomes["none"] >= 1

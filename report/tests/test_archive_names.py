# Tests of what may be named as the archive and of what reading it leaves: never an archive
# made or opened through a symbolic link, no archive in memory, a libpq key=value string
# refused with the URL to give instead, URLs known whatever the case of their scheme, no
# password in any message, and commands that only read never making or changing an archive.
import os
import sqlite3
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from pibench_report.__main__ import main as report_main  # noqa: E402
from pibench_report.archive import schema, store  # noqa: E402
from pibench_report.archive.importing import import_paths  # noqa: E402

GOLDEN = os.path.join(HERE, "golden", "runs")
PI64 = os.path.join(GOLDEN, "pi64")


def report(capsys, *args):
    """./report.sh's command line run here: (status, standard output, standard error)."""
    status = report_main(list(args))
    out, err = capsys.readouterr()
    return status, out, err


def one_line(err):
    assert err.count("\n") == 1 and err.startswith("report: "), err
    assert "Traceback" not in err
    return err


def files_of(folder):
    """Every file and link under folder with its bytes (a link's target for a link)."""
    found = {}
    for dirpath, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(dirpath, name)
            if os.path.islink(path):
                found[path] = "-> " + os.readlink(path)
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    found[path] = f.read()
    return found


def made_archive(path):
    with store.open_archive(path) as archive:
        import_paths(archive, [PI64])


# ---- never through a link ----

# (whether the link's target is an archive already, the command)
LINKED = [(False, ["--import", PI64]), (True, ["--import", PI64]), (True, ["--history"]),
          (False, ["--history"])]


@pytest.mark.parametrize("target_there, command", LINKED, ids=[
    "dangling-import", "archive-import", "archive-history", "dangling-history"])
def test_the_archive_is_never_made_or_opened_through_a_link(tmp_path, capsys, target_there,
                                                            command):
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    target = elsewhere / "new.sqlite"
    if target_there:
        made_archive(str(target))
    link = tmp_path / "results" / "archive.sqlite"
    link.parent.mkdir()
    os.symlink(target, link)
    before = files_of(str(tmp_path))
    status, out, err = report(capsys, "--archive", str(link), *command)
    assert status == 2 and out == ""
    assert one_line(err) == "report: %s is a symbolic link (to %s): an archive is never made " \
        "or opened through one; name the file itself\n" % (link, target)
    assert files_of(str(tmp_path)) == before


# ---- only a file on disk or a PostgreSQL URL ----

NOT_FILES = [":memory:", "file:lab.sqlite?mode=memory", "file::memory:?cache=shared",
             "file:lab.sqlite", "FILE:lab.sqlite", "sqlite:///lab.sqlite", "mysql://lab@db/bench"]


@pytest.mark.parametrize("name", NOT_FILES)
@pytest.mark.parametrize("command", [["--import", PI64], ["--history"]],
                         ids=["import", "history"])
def test_names_that_are_no_file_on_disk_are_refused(tmp_path, capsys, monkeypatch, name, command):
    monkeypatch.chdir(tmp_path)
    status, out, err = report(capsys, "--archive", name, *command)
    assert status == 2 and out == ""
    assert one_line(err) == "report: --archive %s: not a file on disk nor a postgresql:// " \
        "URL\n" % name
    assert os.listdir(tmp_path) == []


# ---- libpq's key=value strings and URLs of any case, never a password shown ----

@pytest.mark.parametrize("given, url", [
    ("host=db.example user=lab password=pa55word dbname=bench",
     "postgresql://lab@db.example/bench"),
    ("  dbname = bench host=/run/postgresql port=5433 password = 'pa55 word' ",
     "postgresql:///bench?host=/run/postgresql&port=5433"),
    ("user=lab password=pa\\'55word host=db sslmode=require",
     "postgresql://lab@db/?sslmode=require"),
    ("service=lab", "postgresql:///?service=lab"),
])
def test_a_key_value_connection_string_is_refused_with_the_url_to_give(tmp_path, capsys,
                                                                      monkeypatch, given, url):
    monkeypatch.chdir(tmp_path)
    status, out, err = report(capsys, "--archive", given, "--import", PI64)
    assert status == 2 and out == ""
    assert one_line(err) == "report: --archive takes a postgresql:// URL, not libpq's " \
        "key=value form: give %s (its password from ~/.pgpass, PGPASSFILE or PGPASSWORD)\n" % url
    assert "pa55" not in err and os.listdir(tmp_path) == []


@pytest.mark.parametrize("where, shown, password", [
    ("POSTGRESQL://lab:s3cret@db/bench", "POSTGRESQL://lab@db/bench", "s3cret"),
    ("Postgres://lab@db/bench?PASSWORD=s3cret", "Postgres://lab@db/bench", "s3cret"),
    ("mysql://lab:s3%2Fcret@db/bench", "mysql://lab@db/bench", "s3/cret"),
    ("host=db user=lab password=s3cret", "host=db user=lab", "s3cret"),
    ("host=db password = 's3 cret' user=lab", "host=db user=lab", "s3 cret"),
    ("host=db password=s3\\'cret user=lab", "host=db user=lab", "s3'cret"),
])
def test_the_password_of_every_form_is_kept_out_of_messages(where, shown, password):
    assert store.shown_name(where) == shown
    said = store.one_line("connection to %s failed: password %s refused" % (where, password),
                          store.password_of(where))
    assert "s3" not in said and said.count("***") >= 2, said


# ---- commands that only read ----

def empty_file(path):
    open(path, "wb").close()


def empty_database(path):
    c = sqlite3.connect(path)
    c.execute("CREATE TABLE gone (x)")  # a database file whose one table went again
    c.execute("DROP TABLE gone")
    c.close()


def older(path):
    c = sqlite3.connect(path)
    for statement in schema.statements("sqlite", 0, schema.CURRENT - 1):
        c.execute(statement)
    c.commit()
    c.close()


READERS = [["--history"], ["--export", "{tmp}/out.csv"], ["--standing", "latest"],
           ["--from-archive", "all"], ["--judge", PI64]]
# (how the archive's name is found, what is said of it)
STATES = [
    (None, "{archive}: no archive there (nothing was imported yet)"),
    (empty_file, "{archive}: no archive there (nothing was imported yet)"),
    (empty_database, "{archive}: no archive there (nothing was imported yet)"),
    (older, "{archive} is an archive of version %d, older than this suite's %d: the next "
     "import into it (./run.sh, ./report.sh --import) brings it up to date; a command that "
     "only reads leaves it as it is" % (schema.CURRENT - 1, schema.CURRENT)),
]


@pytest.mark.parametrize("make, message", STATES,
                         ids=["missing", "empty-file", "empty-database", "older"])
@pytest.mark.parametrize("command", READERS, ids=[c[0][2:] for c in READERS])
def test_a_command_that_only_reads_never_makes_or_changes_an_archive(tmp_path, capsys, make,
                                                                     message, command):
    archive = str(tmp_path / "archive.sqlite")
    if make:
        make(archive)
    before = files_of(str(tmp_path))
    status, out, err = report(capsys, "--archive", archive, "-o", str(tmp_path / "out"),
                              *[c.format(tmp=tmp_path) for c in command])
    assert status == 2 and out == ""
    assert one_line(err) == "report: %s\n" % message.format(archive=archive)
    assert files_of(str(tmp_path)) == before

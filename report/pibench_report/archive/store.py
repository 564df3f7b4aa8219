# Opening the archive (an SQLite file by its path, a PostgreSQL server by its postgresql://
# URL), the one small adapter between the engines (placeholders, transactions, the catalogue
# and the schema lock), and the schema made or migrated forward when it is opened.
import os
import sqlite3
import urllib.parse
from contextlib import contextmanager

from . import schema

DEFAULT_NAME = "archive.sqlite"  # in the results folder, beside the runs' folders
SETTING = "PIBENCH_ARCHIVE"      # the environment's setting that names another archive
URL_SCHEMES = ("postgresql://", "postgres://")
BUSY_SECONDS = 120               # how long an SQLite import waits for another one to end
SCHEMA_LOCK = 730300             # PostgreSQL's advisory lock of the schema's making


class ArchiveError(Exception):
    """What went wrong with an archive, in one line that names it (never its password)."""


def is_url(where):
    return where.startswith(URL_SCHEMES)


def shown_name(where):
    """The archive as it may be printed: a URL without its password (also one given as a
    query parameter), a path as it is."""
    if not is_url(where):
        return where
    scheme, _, rest = where.partition("://")
    rest = rest.partition("#")[0]
    rest, _, query = rest.partition("?")
    netloc, slash, path = rest.partition("/")
    if "@" in netloc:
        user, _, host = netloc.rpartition("@")
        netloc = user.partition(":")[0] + "@" + host
    query = "&".join(p for p in query.split("&")
                     if p and not p.lower().startswith("password="))
    return "%s://%s%s%s%s" % (scheme, netloc, slash, path, "?" + query if query else "")


def password_of(where):
    """The passwords a URL holds (in its user part or as ?password=), as written and as
    decoded, so that no message from the server or the library repeats them."""
    if not is_url(where):
        return []
    found = []
    netloc = where.partition("://")[2].partition("/")[0].partition("?")[0]
    if "@" in netloc:
        user = netloc.rpartition("@")[0]
        if ":" in user:
            found.append(user.partition(":")[2])
    for p in where.partition("?")[2].partition("#")[0].split("&"):
        if p.lower().startswith("password="):
            found.append(p.split("=", 1)[1])
    return [x for p in found if p for x in {p, urllib.parse.unquote(p)}]


def one_line(text, secrets=()):
    """A message of an engine as one line, without the secrets."""
    text = " ".join(str(text).split())
    for secret in sorted(secrets, key=len, reverse=True):
        text = text.replace(secret, "***")
    return text


def default_archive(results_folder):
    return os.path.join(results_folder, DEFAULT_NAME)


def chosen(option, results_folder):
    """The archive named by the option, else by the setting, else the default one beside
    the results folders."""
    return option or os.environ.get(SETTING) or default_archive(results_folder)


class Archive:
    """An open archive: its statements take "?" placeholders whatever the engine."""

    engine = ""

    def __init__(self, where, connection):
        self.where, self.name, self.connection = where, shown_name(where), connection

    def sql(self, text):
        return text

    def run(self, text, params=()):
        cursor = self.connection.cursor()
        cursor.execute(self.sql(text), params)
        return cursor

    def rows(self, text, params=()):
        return self.run(text, params).fetchall()

    def many(self, text, param_rows):
        cursor = self.connection.cursor()
        cursor.executemany(self.sql(text), param_rows)

    def close(self):
        try:
            self.connection.close()
        except Exception:  # a connection the server already dropped
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # ---- the schema ----

    def version(self):
        """The archive's version, 0 for an empty database; ArchiveError for a database that
        holds other tables."""
        tables = set(self.tables())
        if "archive_version" not in tables:
            if tables:
                raise ArchiveError("%s is a database but not an archive of the suite (it has "
                                   "other tables: %s)" % (self.name, ", ".join(sorted(tables)[:5])))
            return 0
        found = self.rows("SELECT version FROM archive_version")
        if len(found) != 1 or not isinstance(found[0][0], int):
            raise ArchiveError("%s is a damaged archive: its version is not one number"
                               % self.name)
        return found[0][0]

    def prepare(self, version_to=schema.CURRENT):
        """Makes the schema in an empty database, or migrates an older one forward; refuses
        a newer one. Two processes preparing at once take turns; an archive of the current
        version is only read (so that one the user may not write is read all the same)."""
        if self.version() == version_to:
            return
        with self.transaction(schema_lock=True):
            found = self.version()
            if found > schema.CURRENT:
                raise ArchiveError("%s is an archive of version %d, newer than this suite "
                                   "knows (%d): update the suite to use it"
                                   % (self.name, found, schema.CURRENT))
            for statement in schema.statements(self.engine, found, version_to) \
                    if found < version_to else []:
                self.run(statement)


class SQLiteArchive(Archive):
    engine = "sqlite"

    def tables(self):
        return [r[0] for r in self.rows("SELECT name FROM sqlite_master WHERE type = 'table'")]

    @contextmanager
    def transaction(self, schema_lock=False):
        # IMMEDIATE: the write lock from the start, so that two imports take turns rather
        # than fail at their first write
        self.connection.execute("BEGIN IMMEDIATE")
        try:
            yield self
        except BaseException:
            self.connection.execute("ROLLBACK")
            raise
        self.connection.execute("COMMIT")


class PostgresArchive(Archive):
    engine = "postgresql"

    def sql(self, text):
        return text.replace("?", "%s")

    def tables(self):
        return [r[0] for r in self.rows(
            "SELECT table_name FROM information_schema.tables "
            "WHERE table_schema = current_schema()")]

    @contextmanager
    def transaction(self, schema_lock=False):
        with self.connection.transaction():
            if schema_lock:
                self.run("SELECT pg_advisory_xact_lock(?)", (SCHEMA_LOCK,))
            yield self


def open_sqlite(path, create):
    if os.path.isdir(path):
        raise ArchiveError("%s is a folder, not an archive file" % path)
    if not create and not os.path.exists(path):
        raise ArchiveError("%s: no archive there (nothing was imported yet)" % path)
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        raise ArchiveError("%s: its folder %s does not exist" % (path, folder))
    try:
        connection = sqlite3.connect(path, timeout=BUSY_SECONDS, isolation_level=None)
    except sqlite3.Error as e:
        raise ArchiveError("%s: cannot be opened: %s" % (path, one_line(e)))
    return SQLiteArchive(path, connection)


def open_postgres(url):
    name = shown_name(url)
    try:
        import psycopg
    except ImportError:
        raise ArchiveError("%s: a PostgreSQL archive needs psycopg (Debian package "
                           "python3-psycopg)" % name)
    try:
        # the password from the URL, else as libpq finds it: PGPASSWORD, PGPASSFILE or
        # ~/.pgpass
        connection = psycopg.connect(url, autocommit=True, connect_timeout=10)
    except psycopg.Error as e:
        raise ArchiveError("%s: cannot connect: %s" % (name, one_line(e, password_of(url))))
    except Exception as e:  # a connection string libpq cannot read
        raise ArchiveError("%s: cannot connect: %s" % (name, one_line(e, password_of(url))))
    return PostgresArchive(url, connection)


def engine_errors():
    """The errors of both engines (psycopg's where it is installed)."""
    errors = [sqlite3.Error]
    try:
        import psycopg
        errors.append(psycopg.Error)
    except ImportError:
        pass
    return tuple(errors)


def open_archive(where, create=True):
    """The archive where says, its schema made or migrated to the current version; raises
    ArchiveError (one line) for anything that is not an archive this code can use."""
    archive = open_postgres(where) if is_url(where) else open_sqlite(where, create)
    try:
        archive.prepare()
    except ArchiveError:
        archive.close()
        raise
    except engine_errors() as e:
        archive.close()
        raise ArchiveError(failure(archive, e, "is not an archive"))
    return archive


def failure(archive, error, what="failed"):
    """One line for an engine's error on the archive."""
    text = one_line(error, password_of(archive.where))
    if isinstance(error, sqlite3.DatabaseError) and "not a database" in text:
        return "%s is not an archive (not an SQLite database file)" % archive.name
    return "%s %s: %s" % (archive.name, what, text)

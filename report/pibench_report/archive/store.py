# Opening the archive (an SQLite file by its path, a PostgreSQL server by its postgresql://
# URL), the one small adapter between the engines (placeholders, transactions, the catalogue
# and the schema lock), the schema made or migrated forward when it is opened to be written,
# the names that are refused (links, archives in memory, libpq's key=value strings) and the
# passwords kept out of every message.
import os
import re
import sqlite3
import stat
import urllib.parse
from contextlib import contextmanager

from . import schema

DEFAULT_NAME = "archive.sqlite"  # in the results folder, beside the runs' folders
SETTING = "PIBENCH_ARCHIVE"      # the environment's setting that names another archive
URL_SCHEMES = ("postgresql://", "postgres://")
BUSY_SECONDS = 120               # how long an SQLite archive is waited for while another
                                 # process holds its lock
SCHEMA_LOCK = 730300             # PostgreSQL's advisory lock of the schema's making
# SQLite's primary result codes of a lock held elsewhere and of a full disk
SQLITE_BUSY, SQLITE_LOCKED, SQLITE_FULL = 5, 6, 13
DISK_FULL_STATE = "53100"        # PostgreSQL's SQLSTATE of a full disk

# The words of libpq's key=value connection strings ("host=db user=lab dbname=bench")
LIBPQ_KEYWORDS = frozenset("""
    host hostaddr port dbname user password passfile channel_binding connect_timeout
    client_encoding options application_name fallback_application_name keepalives
    keepalives_idle keepalives_interval keepalives_count tcp_user_timeout replication
    gssencmode sslmode requiressl sslcompression sslcert sslkey sslpassword sslrootcert sslcrl
    sslcrldir sslsni requirepeer ssl_min_protocol_version ssl_max_protocol_version krbsrvname
    gsslib gssdelegation service target_session_attrs load_balance_hosts""".split())
KEY = re.compile(r"\s*(\w+)\s*=\s*")
ANY_URL = re.compile(r"[A-Za-z][A-Za-z0-9+.-]*://")
PASSWORD_HINT = "its password from ~/.pgpass, PGPASSFILE or PGPASSWORD"
NO_ARCHIVE = "%s: no archive there (nothing was imported yet)"  # a reader's, for the name


class ArchiveError(Exception):
    """What went wrong with an archive, in one line that names it (never its password)."""


def is_url(where):
    """Whether where is a PostgreSQL URL (its scheme in any case)."""
    return where.lower().startswith(URL_SCHEMES)


def key_values(where):
    """libpq's key=value pairs where is written as, [(key, value, the pair as written)]
    (key None for a word that is no pair), or None where its first word is no keyword of
    libpq's."""
    first = KEY.match(where)
    if not first or first.group(1) not in LIBPQ_KEYWORDS:
        return None
    pairs = []
    at = 0
    while at < len(where):
        if where[at].isspace():
            at += 1
            continue
        pair = KEY.match(where, at)
        if pair is None:
            end = at
            while end < len(where) and not where[end].isspace():
                end += 1
            pairs.append((None, None, where[at:end]))
            at = end
            continue
        value, end = value_at(where, pair.end())
        pairs.append((pair.group(1), value, where[at:end]))
        at = end
    return pairs


def value_at(text, at):
    """The value of a key=value pair that begins at text[at] (in single quotes or up to the
    next space, a backslash taking the character after it as it is) and where it ends."""
    quoted = at < len(text) and text[at] == "'"
    at += quoted
    value = []
    while at < len(text):
        c = text[at]
        if c == "\\" and at + 1 < len(text):
            value.append(text[at + 1])
            at += 2
            continue
        if (quoted and c == "'") or (not quoted and c.isspace()):
            return "".join(value), at + quoted
        value.append(c)
        at += 1
    return "".join(value), at


def url_of(pairs):
    """The postgresql:// URL of libpq's key=value pairs, without their password: the user,
    a host by its name (and its port) and the database in their places, the others (a
    socket's folder as host among them) as query parameters."""
    given = {key: value for key, value, _ in pairs if key and key != "password"}
    user = given.pop("user", "")
    netloc = ""
    host = given.get("host", "")
    if host and "/" not in host and "," not in host:
        netloc = "[%s]" % given.pop("host") if ":" in host else given.pop("host")
        if "port" in given:
            netloc += ":" + given.pop("port")
    if user:
        netloc = urllib.parse.quote(user, safe="") + "@" + netloc
    database = urllib.parse.quote(given.pop("dbname", ""), safe="")
    query = "&".join("%s=%s" % (key, urllib.parse.quote(value)) for key, value in given.items())
    return "postgresql://%s/%s%s" % (netloc, database, "?" + query if query else "")


def shown_name(where):
    """The archive as it may be printed: a URL (of any scheme) without its password (also
    one given as a query parameter), a key=value string without its password pair, a path
    as it is."""
    pairs = key_values(where)
    if pairs is not None:
        return " ".join(written for key, _, written in pairs if key != "password")
    if not ANY_URL.match(where):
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
    """The passwords a URL holds (in its user part or as ?password=), or a key=value string
    (its password pair), as written and as decoded, so that no message from the server or
    the library repeats them."""
    pairs = key_values(where)
    if pairs is not None:
        found = [p for key, value, written in pairs if key == "password"
                 for p in (value, KEY.sub("", written, count=1))]
        return [p for p in found if p]
    if not ANY_URL.match(where):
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


def refused_name(where):
    """Why where names no archive this code may use (a key=value string, with the URL to
    give instead; an archive in memory, an SQLite URI or a URL of another engine), or None."""
    pairs = key_values(where)
    if pairs is not None:
        return "--archive takes a postgresql:// URL, not libpq's key=value form: give %s " \
            "(%s)" % (url_of(pairs), PASSWORD_HINT)
    if is_url(where):
        return None
    if where == ":memory:" or where.lower().startswith("file:") or ANY_URL.match(where):
        return "--archive %s: not a file on disk nor a postgresql:// URL" % shown_name(where)
    return None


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
                raise ArchiveError(self.newer(found))
            for statement in schema.statements(self.engine, found, version_to) \
                    if found < version_to else []:
                self.run(statement)

    def check(self):
        """For the commands that only read: the archive must be of the current version, and
        is left as it is whatever it is (an empty database is no archive there)."""
        found = self.version()
        if found == 0:
            raise ArchiveError(NO_ARCHIVE % self.name)
        if found > schema.CURRENT:
            raise ArchiveError(self.newer(found))
        if found < schema.CURRENT:
            raise ArchiveError("%s is an archive of version %d, older than this suite's %d: the "
                               "next import into it (./run.sh, ./report.sh --import) brings "
                               "it up to date; a command that only reads leaves it as it is"
                               % (self.name, found, schema.CURRENT))

    def newer(self, found):
        return "%s is an archive of version %d, newer than this suite knows (%d): update the " \
            "suite to use it" % (self.name, found, schema.CURRENT)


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
    """The SQLite file at path, made where create is asked and it is not there; never
    through a symbolic link, and never made or written where it is only to be read."""
    try:
        mode = os.lstat(path).st_mode
    except (FileNotFoundError, NotADirectoryError):
        mode = None
    except OSError as e:
        raise ArchiveError("%s: cannot be opened: %s" % (path, e.strerror))
    if mode is not None and stat.S_ISLNK(mode):
        raise ArchiveError("%s is a symbolic link (to %s): an archive is never made or opened "
                           "through one; name the file itself" % (path, os.readlink(path)))
    if mode is not None and stat.S_ISDIR(mode):
        raise ArchiveError("%s is a folder, not an archive file" % path)
    if mode is not None and not stat.S_ISREG(mode):
        raise ArchiveError("%s is not a regular file, not an archive file" % path)
    if not create and mode is None:
        raise ArchiveError(NO_ARCHIVE % path)
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        raise ArchiveError("%s: its folder %s does not exist" % (path, folder))
    # a URI of the file's own path, so that no name is taken for one of SQLite's URIs;
    # rw: read and written, never made
    uri = "file:%s?mode=%s" % (urllib.parse.quote(os.fsencode(os.path.abspath(path))),
                               "rwc" if create else "rw")
    try:
        connection = sqlite3.connect(uri, uri=True, timeout=BUSY_SECONDS,
                                     isolation_level=None)
    except sqlite3.Error as e:
        raise ArchiveError("%s: cannot be opened: %s" % (path, one_line(e)))
    return SQLiteArchive(path, connection)


def open_postgres(url, create):
    """The PostgreSQL database the URL names (its scheme in any case); only read where it
    is not to be written."""
    name = shown_name(url)
    try:
        import psycopg
    except ImportError:
        raise ArchiveError("%s: a PostgreSQL archive needs psycopg (Debian package "
                           "python3-psycopg)" % name)
    scheme, _, rest = url.partition("://")
    try:
        # the password from the URL, else as libpq finds it: PGPASSWORD, PGPASSFILE or
        # ~/.pgpass
        connection = psycopg.connect(scheme.lower() + "://" + rest, autocommit=True,
                                     connect_timeout=10)
    except psycopg.Error as e:
        raise ArchiveError("%s: cannot connect: %s" % (name, one_line(e, password_of(url))))
    except Exception as e:  # a connection string libpq cannot read
        raise ArchiveError("%s: cannot connect: %s" % (name, one_line(e, password_of(url))))
    archive = PostgresArchive(url, connection)
    if not create:
        archive.run("SET default_transaction_read_only = on")
    return archive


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
    """The archive where says: to be written (create), its schema made or migrated to the
    current version; only to be read, left as it is and refused unless it is an archive of
    the current version. Raises ArchiveError (one line) for anything that is not an archive
    this code can use."""
    refused = refused_name(where)
    if refused:
        raise ArchiveError(refused)
    archive = open_postgres(where, create) if is_url(where) else open_sqlite(where, create)
    try:
        if create:
            archive.prepare()
        else:
            archive.check()
    except ArchiveError:
        archive.close()
        raise
    except engine_errors() as e:
        archive.close()
        raise ArchiveError(failure(where, e, "is not an archive"))
    return archive


def failure(where, error, what="failed", undone=""):
    """One line for an engine's error on the archive where names: its cause where it is
    known (a lock held by another process, a full disk), and what was left undone."""
    name = shown_name(where)
    cause = cause_of(error)
    if cause:
        return name + cause + ("; " + undone if undone else "")
    text = one_line(error, password_of(where))
    if isinstance(error, sqlite3.DatabaseError) and "not a database" in text:
        return "%s is not an archive (not an SQLite database file)" % name
    return "%s %s: %s" % (name, what, text)


def cause_of(error):
    """What follows the archive's name for an error of a known cause, or ""."""
    code = getattr(error, "sqlite_errorcode", None)
    code = code & 0xFF if isinstance(code, int) else None
    if code in (SQLITE_BUSY, SQLITE_LOCKED):
        return " is locked by another process (waited %g s for it to finish)" % BUSY_SECONDS
    if code == SQLITE_FULL or getattr(error, "sqlstate", None) == DISK_FULL_STATE:
        return ": the disk is full"
    return ""

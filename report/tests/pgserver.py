# A private PostgreSQL 15 server for the tests: a cluster made by Debian's initdb in a
# temporary folder, run by pg_ctl as an unprivileged user (nobody, where the tests run as
# root), listening on a Unix socket in that folder only, with a password that the clients
# read from a pgpass file (PGPASSFILE); stopped and removed whatever happens.
#
#     with pgserver.postgres_server() as server:
#         archive = server.database("history")   # a postgresql:// URL of a new database
#
# Where no server can be started, Unavailable says why; skip_if_unavailable() prints
# "SKIP: why" and exits 77, which ctest counts as skipped.
import contextlib
import os
import pwd
import secrets
import shutil
import subprocess
import sys
import tempfile

BIN = "/usr/lib/postgresql/15/bin"
USER = "bench"  # the cluster's superuser, whose password the pgpass file holds
START_SECONDS = 60


class Unavailable(Exception):
    """Why no server could be started here."""


class Server:
    def __init__(self, folder, user):
        self.folder, self.user = folder, user
        self.socket = folder           # the socket's folder
        self.pgpass = os.path.join(folder, "pgpass")
        self.url = self.url_of("postgres")

    def url_of(self, database):
        """The URL of a database of the server: no password in it (libpq reads it from the
        pgpass file that PGPASSFILE names)."""
        return "postgresql://%s@/%s?host=%s" % (USER, database, self.socket)

    def database(self, name):
        """A new, empty database of the server (dropped first where it is there); its URL."""
        import psycopg
        with psycopg.connect(self.url, autocommit=True) as c:
            c.execute('DROP DATABASE IF EXISTS "%s" WITH (FORCE)' % name)
            c.execute('CREATE DATABASE "%s"' % name)
        return self.url_of(name)


def server_user():
    """(uid, gid) the server runs as: ours, or nobody's where we are root (PostgreSQL
    refuses to run as root)."""
    if os.geteuid() != 0:
        return None
    try:
        nobody = pwd.getpwnam("nobody")
    except KeyError:
        raise Unavailable("the tests run as root and there is no user nobody to run "
                          "PostgreSQL as")
    return nobody.pw_uid, nobody.pw_gid


def run_as(user, command, log):
    """The command as the server's user; its status. Its output goes to the log file."""
    extra = {} if user is None else {"user": user[0], "group": user[1], "extra_groups": []}
    with open(log, "ab") as out:
        return subprocess.run(command, stdout=out, stderr=subprocess.STDOUT,
                              stdin=subprocess.DEVNULL, env=dict(os.environ, LC_ALL="C.UTF-8",
                                                                 LANG="C.UTF-8"),
                              cwd="/", timeout=START_SECONDS, **extra).returncode


def last_lines(log, count=3):
    try:
        with open(log, errors="replace") as f:
            return " | ".join(l.strip() for l in f.read().splitlines()[-count:])
    except OSError:
        return ""


def start(folder, user, log):
    """initdb and pg_ctl start in the folder; the Server, or Unavailable."""
    data = os.path.join(folder, "data")
    os.chmod(folder, 0o755)
    if user is not None:
        os.chown(folder, *user)
    password = secrets.token_hex(16)
    pwfile = os.path.join(folder, "pwfile")
    with open(pwfile, "w") as f:
        f.write(password + "\n")
    if user is not None:
        os.chown(pwfile, *user)
    if run_as(user, [os.path.join(BIN, "initdb"), "-D", data, "-U", USER, "-E", "UTF8",
                     "--auth=scram-sha-256", "--pwfile", pwfile, "--no-instructions"],
              log) != 0:
        raise Unavailable("initdb failed: %s" % last_lines(log))
    os.remove(pwfile)
    server = Server(folder, user)
    with open(server.pgpass, "w") as f:
        os.fchmod(f.fileno(), 0o600)
        f.write("%s:5432:*:%s:%s\n" % (folder, USER, password))
    options = ("-c listen_addresses='' -c unix_socket_directories='%s' -c port=5432 "
               "-c fsync=off -c max_connections=40" % folder)
    server_log = os.path.join(folder, "server.log")  # written by the server's user
    if run_as(user, [os.path.join(BIN, "pg_ctl"), "-D", data, "-l", server_log, "-o", options,
                     "-w", "-t", str(START_SECONDS), "start"], log) != 0:
        raise Unavailable("the server did not start: %s" % (last_lines(server_log) or
                                                          last_lines(log)))
    return server


@contextlib.contextmanager
def postgres_server():
    """A running server (Server) for the with block, PGPASSFILE naming its pgpass file;
    Unavailable where none can start."""
    for tool in ("initdb", "pg_ctl"):
        if not os.access(os.path.join(BIN, tool), os.X_OK):
            raise Unavailable("no %s/%s (Debian package postgresql)" % (BIN, tool))
    try:
        import psycopg  # noqa: F401
    except ImportError:
        raise Unavailable("no psycopg (Debian package python3-psycopg)")
    user = server_user()
    folder = tempfile.mkdtemp(prefix="pgserver.")
    log = os.path.join(folder, "tools.log")  # initdb's and pg_ctl's output
    saved = os.environ.get("PGPASSFILE")
    try:
        try:
            server = start(folder, user, log)
        except (OSError, subprocess.SubprocessError) as e:
            raise Unavailable("cannot run PostgreSQL here: %s" % e)
        os.environ["PGPASSFILE"] = server.pgpass
        yield server
    finally:
        if saved is None:
            os.environ.pop("PGPASSFILE", None)
        else:
            os.environ["PGPASSFILE"] = saved
        if os.path.exists(os.path.join(folder, "data", "postmaster.pid")):
            try:
                run_as(user, [os.path.join(BIN, "pg_ctl"), "-D", os.path.join(folder, "data"),
                              "-m", "immediate", "-w", "stop"], log)
            except (OSError, subprocess.SubprocessError):
                pass
        shutil.rmtree(folder, ignore_errors=True)


def skip_if_unavailable(error):
    """The skip of a test that needs the server: "SKIP: why" and status 77."""
    print("SKIP: %s" % error)
    sys.exit(77)

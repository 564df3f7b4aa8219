"""The results folder of a run: made atomically under a name safe as a path, and the
driver's own files in it, opened relative to the folder and never through a link."""

import errno
import os
import re
import signal
import stat
import time

UNSAFE = re.compile(r"[^A-Za-z0-9._-]")


class FolderError(Exception):
    """The results folder cannot be made: its one-line message."""


class WriteError(Exception):
    """A file of the driver in the folder cannot be written (a full disk, ...)."""

    def __init__(self, name, error):
        super().__init__("cannot write %s: %s" % (name, error.strerror or error))
        self.name, self.error = name, error


def safe_name(text):
    """Outside text (a host name) as one path component: anything outside
    [A-Za-z0-9._-] becomes "_", and a name of dots alone gets a "_" in front."""
    name = UNSAFE.sub("_", text) or "_"
    return "_" + name if name.strip(".") == "" else name


def make(parent, host, when=None):
    """Makes a new folder <host>-<date-time> in parent (made where missing), with -2, -3, ...
    after the name when it is taken (also by a link planted there): (path, dir fd)."""
    stamp = time.strftime("%Y%m%d-%H%M%S", time.localtime(when))
    base = "%s-%s" % (safe_name(host), stamp)
    try:
        os.makedirs(parent, exist_ok=True)
    except OSError as e:
        raise FolderError("Cannot make the results folder %s: %s" % (parent, e.strerror or e))
    for k in range(1, 1000):
        name = base if k == 1 else "%s-%d" % (base, k)
        path = os.path.join(parent, name)
        try:
            os.mkdir(path, 0o755)
        except FileExistsError:
            continue
        except OSError as e:
            raise FolderError("Cannot make the results folder %s: %s" % (path, e.strerror or e))
        try:
            fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW)
        except OSError as e:
            raise FolderError("Cannot open the results folder %s: %s" % (path, e.strerror or e))
        return path, fd
    raise FolderError("Cannot make the results folder %s: every name up to -999 is taken" % base)


class Folder:
    """The run's folder: its path and a descriptor of it, through which the driver writes."""

    def __init__(self, path, fd):
        self.path, self.fd = path, fd

    def open(self, name, flags):
        return os.open(name, flags | os.O_NOFOLLOW | os.O_CLOEXEC, 0o644, dir_fd=self.fd)

    def append(self, name, text, sync=False):
        """Appends text to one of the driver's files; WriteError where it cannot."""
        data = text.encode("utf-8")
        # a line is written whole: Ctrl-C and SIGTERM wait until it is
        held = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM})
        try:
            fd = self.open(name, os.O_WRONLY | os.O_APPEND | os.O_CREAT)
            try:
                while data:
                    data = data[os.write(fd, data):]
                if sync:
                    os.fsync(fd)
            finally:
                os.close(fd)
        except OSError as e:
            raise WriteError(name, e)
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, held)

    def write(self, name, text):
        """Writes one of the driver's files afresh; WriteError where it cannot."""
        try:
            fd = self.open(name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
            os.close(fd)
        except OSError as e:
            raise WriteError(name, e)
        self.append(name, text)

    def lines(self, name):
        """The number of lines of a file in the folder (0 where it is missing)."""
        try:
            fd = self.open(name, os.O_RDONLY)
        except OSError:
            return 0
        count = 0
        with os.fdopen(fd, "rb") as f:
            for block in iter(lambda: f.read(1 << 16), b""):
                count += block.count(b"\n")
        return count

    def read_lines(self, name, first, last):
        """Lines first to last (from 1) of a file in the folder, as text."""
        try:
            fd = self.open(name, os.O_RDONLY)
        except OSError:
            return []
        with os.fdopen(fd, "r", encoding="utf-8", errors="replace", newline="") as f:
            return [line for k, line in enumerate(f, 1) if first <= k <= last]

    def subfolder(self, name):
        """The folder name of this one (a path component made safe), made where missing and
        opened relative to this one, never through a link; WriteError where it cannot."""
        name = safe_name(name)
        try:
            try:
                os.mkdir(name, 0o755, dir_fd=self.fd)
            except FileExistsError:
                pass
            fd = os.open(name, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC,
                         dir_fd=self.fd)
        except OSError as e:
            raise WriteError(name, e)
        return Folder(os.path.join(self.path, name), fd)

    def close(self):
        try:
            os.close(self.fd)
        except OSError:
            pass

    def names(self):
        return sorted(os.listdir(self.fd))

    def is_file(self, name):
        try:
            return stat.S_ISREG(os.stat(name, dir_fd=self.fd, follow_symlinks=False).st_mode)
        except OSError:
            return False

    def remove(self, name):
        try:
            os.unlink(name, dir_fd=self.fd)
        except OSError:
            pass


def no_space(error):
    return getattr(error, "errno", None) in (errno.ENOSPC, errno.EDQUOT)

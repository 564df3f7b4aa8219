# Writing the report tool's outputs all together or not at all: each to a new file in the
# output folder, renamed into place only once every one is written (a rename replaces a link
# at an output's name rather than writing through it); a failure removes the new files and
# leaves the old outputs as they were. The output folder is made by the tool or refused where
# it is a symbolic link, and the files in it are reached through the folder opened once.
import errno
import os
import secrets
import stat

LINKED = "the output folder %s is a symbolic link (to %s): outputs are never written " \
    "through one; nothing written"


class NotWritten(Exception):
    """Why the outputs could not be written: one line, naming the path."""


def make_folder(folder):
    """Makes the output folder (and those above it) where it is not there; NotWritten where
    it is a symbolic link or cannot be made."""
    try:
        if stat.S_ISLNK(os.lstat(folder).st_mode):
            raise NotWritten(LINKED % (folder, os.readlink(folder)))
    except OSError:
        pass  # not there yet, or a path that makedirs refuses with its reason
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as e:
        raise NotWritten("cannot make the output folder %s: %s" % (folder, e.strerror)) from None


def open_folder(folder):
    """The output folder opened (never through a link at its name); its descriptor."""
    try:
        return os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW)
    except OSError as e:
        if e.errno == errno.ELOOP and os.path.islink(folder):
            raise NotWritten(LINKED % (folder, os.readlink(folder))) from None
        raise NotWritten("cannot write in %s: %s; nothing written"
                         % (folder, e.strerror)) from None


def write_all(folder, outputs):
    """Writes outputs, (name, binary, write(f)) each, into folder; NotWritten where any
    cannot be written, with nothing of them left behind."""
    where = open_folder(folder)
    try:
        write_in(where, folder, outputs)
    finally:
        os.close(where)


def new_file(where, folder, name):
    """A new file of its own beside the output name in the open folder: (descriptor, its
    name)."""
    for _ in range(100):
        temporary = ".%s.%s.new" % (name, secrets.token_hex(4))
        try:
            # the umask takes its bits off, as for any file the tool makes
            return os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW,
                           0o666, dir_fd=where), temporary
        except FileExistsError:
            continue
        except OSError as e:
            raise NotWritten("cannot write in %s: %s; nothing written"
                             % (folder, e.strerror)) from None
    raise NotWritten("cannot write in %s: no free name for a new file; nothing written" % folder)


def write_in(where, folder, outputs):
    for name, _, _ in outputs:
        target = os.path.join(folder, name)
        try:
            mode = os.stat(name, dir_fd=where, follow_symlinks=False).st_mode
        except FileNotFoundError:
            continue
        except OSError as e:
            raise NotWritten("cannot write %s: %s" % (target, e.strerror)) from None
        if stat.S_ISDIR(mode):
            raise NotWritten("cannot write %s: it is a folder; nothing written" % target)
    made = []
    try:
        for name, binary, write in outputs:
            target = os.path.join(folder, name)
            fd, temporary = new_file(where, folder, name)
            made.append((temporary, name))
            try:
                with (os.fdopen(fd, "wb") if binary else
                      os.fdopen(fd, "w", encoding="utf-8", newline="")) as f:
                    write(f)
                    f.flush()
                    os.fsync(f.fileno())
            except OSError as e:
                raise NotWritten("cannot write %s: %s; the outputs in %s are left as they "
                                 "were" % (target, e.strerror, folder)) from None
        for k, (temporary, name) in enumerate(made):
            try:
                os.replace(temporary, name, src_dir_fd=where, dst_dir_fd=where)
            except OSError as e:
                raise NotWritten("cannot put %s in place: %s; %s" % (
                    os.path.join(folder, name), e.strerror, "nothing written" if k == 0 else
                    "%d of the outputs were replaced" % k)) from None
    except BaseException:
        for temporary, _ in made:
            try:
                os.unlink(temporary, dir_fd=where)
            except OSError:
                pass
        raise

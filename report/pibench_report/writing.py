# Writing the report tool's outputs all together or not at all: each to a new file in the
# output folder, renamed into place only once every one is written (a rename replaces a link
# at an output's name rather than writing through it); a failure removes the new files and
# leaves the old outputs as they were.
import os
import stat
import tempfile


class NotWritten(Exception):
    """Why the outputs could not be written: one line, naming the path."""


def write_all(folder, outputs):
    """Writes outputs, (name, binary, write(f)) each, into folder; NotWritten where any
    cannot be written, with nothing of them left behind."""
    for name, _, _ in outputs:
        target = os.path.join(folder, name)
        try:
            mode = os.lstat(target).st_mode
        except FileNotFoundError:
            continue
        except OSError as e:
            raise NotWritten("cannot write %s: %s" % (target, e.strerror)) from None
        if stat.S_ISDIR(mode):
            raise NotWritten("cannot write %s: it is a folder; nothing written" % target)
    umask = os.umask(0)
    os.umask(umask)
    made = []
    try:
        for name, binary, write in outputs:
            target = os.path.join(folder, name)
            try:
                fd, temporary = tempfile.mkstemp(prefix=".%s." % name, suffix=".new",
                                                 dir=folder)
            except OSError as e:
                raise NotWritten("cannot write in %s: %s; nothing written"
                                 % (folder, e.strerror)) from None
            made.append((temporary, target))
            try:
                os.fchmod(fd, 0o666 & ~umask)
                with (os.fdopen(fd, "wb") if binary else
                      os.fdopen(fd, "w", encoding="utf-8", newline="")) as f:
                    write(f)
                    f.flush()
                    os.fsync(f.fileno())
            except OSError as e:
                raise NotWritten("cannot write %s: %s; the outputs in %s are left as they "
                                 "were" % (target, e.strerror, folder)) from None
        for k, (temporary, target) in enumerate(made):
            try:
                os.replace(temporary, target)
            except OSError as e:
                raise NotWritten("cannot put %s in place: %s; %s" % (
                    target, e.strerror, "nothing written" if k == 0 else
                    "%d of the outputs were replaced" % k)) from None
    except BaseException:
        for temporary, _ in made:
            try:
                os.unlink(temporary)
            except OSError:
                pass
        raise

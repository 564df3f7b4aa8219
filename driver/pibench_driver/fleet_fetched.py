"""A host's fetched results (the .tar.gz of its results folder that the fleet's fetch step
brings here) unpacked as regular files and folders only: what a board packed is a
stranger's, and no link, hard link, device or FIFO of it, nor a name leaving its results
folder, is ever made here."""

import os
import re
import tarfile

# what a refused entry of the archive is, by its kind
KINDS = [(tarfile.TarInfo.issym, "a symbolic link"), (tarfile.TarInfo.islnk, "a hard link"),
         (tarfile.TarInfo.isfifo, "a FIFO"), (tarfile.TarInfo.isdev, "a device")]
CHUNK = 1 << 20
FOLDER_FLAGS = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW
FILE_FLAGS = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW


def entry_name(member):
    """An entry's name in one line, as a reason shows it (hosts.tsv has no tab or line end)."""
    return re.sub(r"\s+", " ", member.name)


def parts_inside(name, top):
    """The parts of an entry's name below the results folder top, or None where the name
    is absolute, holds '..' or is not in top."""
    if name.startswith("/"):
        return None
    parts = [p for p in name.split("/") if p not in ("", ".")]
    if not parts or parts[0] != top or ".." in parts:
        return None
    return parts


def opened_folder(parent, name):
    """The folder name in the folder open as parent, made where it is not there: its
    descriptor, never through a link (OSError where it is something else)."""
    try:
        os.mkdir(name, 0o755, dir_fd=parent)
    except FileExistsError:
        pass
    return os.open(name, FOLDER_FLAGS, dir_fd=parent)


def write_entry(tar, member, base, parts):
    """A folder or a regular file of the archive at parts below the folder open as base.
    False where a name of it is taken already."""
    folders = [os.dup(base)]
    try:
        for part in parts[:-1] if member.isreg() else parts:
            folders.append(opened_folder(folders[-1], part))
        if not member.isreg():
            return True
        try:
            fd = os.open(parts[-1], FILE_FLAGS, 0o644, dir_fd=folders[-1])
        except FileExistsError:
            return False
        with os.fdopen(fd, "wb") as out, tar.extractfile(member) as data:
            while True:
                chunk = data.read(CHUNK)
                if not chunk:
                    break
                out.write(chunk)
            out.flush()
            os.utime(out.fileno(), (member.mtime, member.mtime))
        return True
    except (FileExistsError, NotADirectoryError):
        return False
    finally:
        for fd in folders:
            os.close(fd)


def unpack(archive, into, top):
    """The entries of archive below its results folder top unpacked into the folder into:
    the folders and regular files alone. The entries refused, each as "NAME (why)", in
    the archive's order. OSError or tarfile.TarError where the archive cannot be read."""
    refused = []
    base = os.open(into, FOLDER_FLAGS)
    try:
        with tarfile.open(archive, "r:gz") as tar:
            for member in tar:
                parts = parts_inside(member.name, top)
                why = next((said for kind, said in KINDS if kind(member)), None)
                if why is None and not (member.isreg() or member.isdir()):
                    why = "not a regular file or folder"
                if why is None and (parts is None or member.isreg() and len(parts) == 1):
                    why = "outside %s" % top
                if why is None and not write_entry(tar, member, base, parts):
                    why = "named twice"
                if why is not None:
                    refused.append("%s (%s)" % (entry_name(member), why))
    finally:
        os.close(base)
    return refused

# What a call does to the disk, seen by the interpreter's audit hooks: the files it opens,
# the folders it lists or makes, the temporary files and folders it asks for.
import contextlib
import sys

WATCHED = ("open", "os.", "shutil.", "tempfile.")
noted = []  # the lists of the watches running; a hook stays for the process, noting only then


def note(event, args):
    if noted and event.startswith(WATCHED):
        for touches in noted:
            touches.append((event, args))


sys.addaudithook(note)


@contextlib.contextmanager
def watched():
    """The (event, arguments) of what is done to the disk within, as a list filled meanwhile."""
    touches = []
    noted.append(touches)
    try:
        yield touches
    finally:
        noted.remove(touches)

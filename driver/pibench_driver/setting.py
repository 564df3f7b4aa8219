"""What every step of ./run.sh runs in: the results folder and its log, the machine's cores
and the run's options, and the step in progress an interrupt stops."""

import dataclasses
import os
import shutil
import typing

from . import targets
from .text import say


@dataclasses.dataclass
class StepInProgress:
    """The step running now, as it registers itself for an interrupt."""
    during: str                  # what runs, as the interrupt names it: "linpack (x86)"
    stop: typing.Callable        # stops what the step started (may be called again)
    partial: typing.Callable     # writes the step's outcome as it stands, once stopped


@dataclasses.dataclass
class Setting:
    """The run's frame for its steps."""
    root: str                    # the suite's checkout
    folder: object               # the results folder, a folder.Folder
    log: object                  # the run's log, a runlog.RunLog
    counts: object               # the results files' lines as last seen, a results.Counts
    watchdog: object             # the launch.Watchdog that ends children the driver leaves
    tool: str | None             # the firmware tool, or None
    core: int | None             # the core the programs are pinned to, or None
    layout: str                  # "fixed" or "random"
    emulated: dict               # target -> the emulation's name, of the emulated targets
    note: str | None             # the --note text, None for the default note
    copies: int                  # the copies of a program run at once (1: none)
    allowed: list[int]           # the cores the run may use
    # program -> the folder named for its data files (--data-dir, --share-dir), else absent
    data_folders: dict = dataclasses.field(default_factory=dict)
    # (tree, exe) -> [(folder, counts)] of each copy, made at the program's first copies
    copy_folders: dict = dataclasses.field(default_factory=dict)
    in_progress: StepInProgress | None = None  # the step running now

    def emulator(self, target):
        """The emulator's command of an emulated target, else []."""
        return targets.emulator_here(target) if target in self.emulated else []

    def note_of(self, entry):
        """The line typed at the program's "additional information" prompt."""
        target = entry.target
        return self.note or '%s target, %s build "%s"%s' % (
            target, entry.row.program, entry.row.label,
            targets.emulation_note(target) if target in self.emulated else "")

    def arguments(self, entry):
        """The program's arguments: F and the folder named for its data files, where one
        was; none else (it makes them in its current folder, the results folder)."""
        folder = self.data_folders.get(entry.row.program)
        return ["F", folder] if folder else []

    def executable(self, entry, name=None):
        """The path of an entry's executable (or of a file beside it) in its build."""
        return os.path.join(self.root, "build", entry.tree, "bin", name or entry.row.exe)

    def copy_data_files(self, entry, folder):
        """The data files the program reads, copied into a folder (a folder.Folder) for its
        run only: the names copied (those already there are left)."""
        copied = []
        for name in entry.row.files:
            if os.path.lexists(os.path.join(folder.path, name)):
                continue
            try:
                shutil.copy(self.executable(entry, name), folder.path)
                copied.append(name)
            except OSError as e:
                say("    could not copy %s: %s" % (name, e.strerror or e))
        return copied

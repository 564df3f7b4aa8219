"""One run of a program alone, a step of ./run.sh: its load look, its data files, the program
in a session of its own with the note on its standard input, the clock held and the other
work beside it while it ran, and what it left, handed back as an outcome.ProgramOutcome."""

import signal
import subprocess
import sys
import time

from pibench_report import parse, run_record

from . import clock, firmware, launch, load, record, results
from .outcome import ProgramOutcome
from .setting import StepInProgress
from .text import say


def normal_status(program):
    return parse.PROGRAMS[program].normal_status if program in parse.PROGRAMS else 0


def exit_status(code):
    """A child's status as a shell shows it: 128 + the signal for one ended by a signal."""
    return 128 - code if code < 0 else code


def skipped_line(setting, entry, step, run, runs):
    """The program's line before it ran: the one of a program skipped."""
    row, target = entry.row, entry.target
    return run_record.ProgramLine(
        step=step, run=run, of_runs=runs, target=target, tree=entry.tree, executable=row.exe,
        program=row.program, label=row.label, arithmetic=row.arithmetic, flags=row.flags,
        emulator=" ".join(setting.emulator(target)) or None,
        emulated_by=setting.emulated.get(target), normal_status=normal_status(row.program),
        outcome="skipped", planned_seconds=row.seconds, core=setting.core,
        layout=setting.layout, interrupted=False)


def skipped(setting, entry, step, run, runs):
    return ProgramOutcome(entry=entry, line=skipped_line(setting, entry, step, run, runs),
                          grown=[], seconds=None, ok=False)


def with_report(line, grown):
    """The line's results file and lines, of the first file the program appended to."""
    if grown:
        line.results_file, line.first_line, line.last_line = grown[0]


class Running:
    """What the step started, for whatever ends the run to stop: the program, the clock
    sampler and the data files copied for it."""

    def __init__(self, setting):
        self.setting = setting
        self.proc = self.sampler = None
        self.copied = []

    def stop(self):
        if self.proc is not None:
            launch.stop_group(self.proc)
            launch.stop_group(self.proc, signal.SIGCONT)
            self.proc.wait()
            self.setting.watchdog.forget(self.proc.pid)
            self.proc = None
        if self.sampler:
            self.sampler.stop()
            self.sampler = None
        self.remove_copied()

    def remove_copied(self):
        for name in self.copied:
            self.setting.folder.remove(name)
        self.copied = []


def run_program(setting, entry, step, run, runs):
    """The program's run alone, its outcome written to the run's log: the outcome."""
    row, target = entry.row, entry.target
    line = skipped_line(setting, entry, step, run, runs)
    note = setting.note_of(entry)
    look = load.look()
    setting.log.load(look, "%s (%s)" % (row.exe, target), "%s %s" % (target, row.exe))
    running = Running(setting)
    # data files the program reads from its folder are there for its run only
    running.copied = setting.copy_data_files(entry, setting.folder)
    before = firmware.throttled(setting.tool)
    running.sampler = clock.sampler(() if setting.core is None else {setting.core})
    started = time.monotonic()
    line.started, line.busy_cores = record.iso(time.time()), look.busy
    setting.in_progress = StepInProgress("%s (%s)" % (row.exe, target), running.stop,
                                         lambda: interrupted(setting, entry, line, started))
    first = load.sample()
    code, used = start_and_wait(setting, entry, running, note)
    if used is not None:
        line.interference = load.interference(first, load.sample(second=True),
                                              own_cores(setting), used)
    seconds = time.monotonic() - started
    held = running.sampler.stop() if running.sampler else None
    running.sampler = None
    after = firmware.throttled(setting.tool)
    grown = setting.counts.grown(row.program)
    running.remove_copied()
    with_report(line, grown)
    if grown:
        line.complete = results.complete(setting.folder, row.program, *grown[0])
    line.status = exit_status(code)
    ok = line.status == line.normal_status and line.complete is not False and bool(
        grown or row.program not in parse.PROGRAMS)
    line.outcome, line.seconds, line.clock = "ok" if ok else "failed", round(seconds, 1), held
    if after and before:
        line.throttled = run_record.Throttled(before=before, after=after)
    outcome = ProgramOutcome(entry=entry, line=line, grown=grown, seconds=seconds, ok=ok)
    setting.in_progress = None
    setting.log.program(outcome)
    return outcome


def own_cores(setting):
    """The cores a program runs on: the one it is pinned to, else all the run may use."""
    return {setting.core} if setting.core is not None else set(setting.allowed)


def start_and_wait(setting, entry, running, note):
    """Starts the program with the note on its standard input and awaits its end: (its wait
    status, 127 where it could not start; its own processor time in seconds, None where it
    did not start)."""
    sys.stdout.flush()
    try:
        running.proc = subprocess.Popen(
            setting.emulator(entry.target) + [setting.executable(entry)] +
            setting.arguments(entry),
            cwd=setting.folder.path, stdin=subprocess.PIPE, start_new_session=True,
            preexec_fn=launch.preparation(core=setting.core,
                                          fixed_layout=setting.layout == "fixed"))
    except OSError as e:
        say("    %s could not start: %s" % (entry.row.exe, e.strerror or e))
        return 127, None
    setting.watchdog.watch(running.proc.pid)
    if running.sampler:
        running.sampler.start()
    try:
        running.proc.stdin.write((note + "\n").encode())
        running.proc.stdin.close()
    except OSError:
        pass
    code, used = launch.wait_with_usage(running.proc)
    setting.watchdog.forget(running.proc.pid)
    running.proc = None
    return code, used


def interrupted(setting, entry, line, started):
    """Writes the outcome of the program an interrupt stopped: the report it left so far."""
    grown = setting.counts.grown(entry.row.program)
    with_report(line, grown)
    line.outcome, line.interrupted = "interrupted", True
    line.seconds = round(time.monotonic() - started, 1)
    setting.log.program(ProgramOutcome(entry=entry, line=line, grown=grown, seconds=None,
                                       ok=False))

"""The copies of a program after its run alone, a step of ./run.sh --copies: the load look,
each copy made ready in its own folder and on its own core, all released at once, their
ends awaited within the limit the run alone sets, and their reports judged and added up,
handed back as an outcome.CopiesOutcome."""

import os
import resource
import sys
import time

from pibench_report import copies as copies_figures, parse, run_record

from . import clock, copies, firmware, folder as folders, load, record, results
from .outcome import CopiesOutcome
from .program_step import exit_status, normal_status
from .setting import StepInProgress
from .text import say


def base_line(setting, entry, step, run, runs):
    """The copies' line before they ran: the one of copies skipped."""
    row = entry.row
    return run_record.CopiesLine(
        step=step, run=run, of_runs=runs, target=entry.target, tree=entry.tree,
        executable=row.exe, program=row.program, label=row.label, copies=setting.copies,
        counted=0, folder="copies-%s-%s" % (folders.safe_name(entry.tree),
                                            folders.safe_name(row.exe)),
        sharing_cores=setting.copies > len(setting.allowed), run_cores=len(setting.allowed),
        timed_by=row.timed_by, each=[], layout=setting.layout, outcome="skipped",
        failed_copies=0, figures=[], interrupted=False)


def folders_of_copies(setting, entry):
    """[(folder, counts)] of each copy of the entry: copies-<tree>-<exe>/copy-<k>/."""
    key = (entry.tree, entry.row.exe)
    if key not in setting.copy_folders:
        parent = setting.folder.subfolder("copies-%s-%s" % key)
        made = []
        for k in range(1, setting.copies + 1):
            sub = parent.subfolder("copy-%d" % k)
            made.append((sub, results.Counts(sub)))
        parent.close()
        setting.copy_folders[key] = made
    return setting.copy_folders[key]


class Running:
    """What the step started, for whatever ends the run to stop: the copies and the clock
    sampler."""

    def __init__(self):
        self.launch = self.sampler = None
        self.stopped = False

    def stop(self):
        if self.launch is not None and not self.stopped:
            self.launch.stop()
            self.stopped = True
        if self.sampler:
            self.sampler.stop()
            self.sampler = None


def children_seconds():
    """The processor seconds (user and system) of the driver's children that have ended and
    been waited for: taken before and after the run alone, the difference is its own."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_copies(setting, entry, step, run, runs, alone, alone_processor=None):
    """The copies after the run alone (its outcome.ProgramOutcome, and its processor
    seconds where measured), their outcome written to the run's log."""
    row, target, n = entry.row, entry.target, setting.copies
    line = base_line(setting, entry, step, run, runs)
    line.single = alone_entry(setting, alone, alone_processor)
    if line.single is None:
        setting.log.copies(CopiesOutcome(entry=entry, line=line, took=None))
        return
    running = Running()
    setting.in_progress = StepInProgress("%d copies of %s (%s)" % (n, row.exe, target),
                                         running.stop,
                                         lambda: interrupted(setting, entry, line, running))
    look = load.look()
    setting.log.load(look, "the copies of %s (%s)" % (row.exe, target))
    line.busy_cores = look.busy
    made = folders_of_copies(setting, entry)
    where = copies.cores_for(n, setting.allowed, setting.core is not None)
    group = [copies.Copy(k, made[k - 1][0], where[k - 1]) for k in range(1, n + 1)]
    copied = [(c.folder, name) for c in group for name in setting.copy_data_files(entry, c.folder)]
    limit = copies.limit_seconds(alone.seconds, n, len(setting.allowed))
    line.cores = [c.core for c in group] if setting.core is not None else None
    line.limit_seconds = round(limit, 1)
    before = firmware.throttled(setting.tool)
    running.launch = copies.Launch(group, setting.emulator(target) + [setting.executable(entry)],
                                   setting.note_of(entry), setting.watchdog,
                                   setting.layout == "fixed")
    sys.stdout.flush()
    try:
        release(setting, group, running, line, limit)
    finally:
        for folder, name in copied:
            folder.remove(name)
    took = time.monotonic() - running.launch.released
    line.clock = running.sampler.stop() if running.sampler else None
    running.sampler = None
    after = firmware.throttled(setting.tool)
    if before and after:
        line.throttled = run_record.Throttled(before=before, after=after)
    spread = running.launch.start_spread()
    line.seconds = round(took, 1)
    line.start_spread_ms = None if spread is None else round(spread * 1000, 1)
    line.each = [copy_entry(setting, entry, c, made[c.number - 1][1], line.single, limit)
                 for c in group]
    setting.in_progress = None
    judge(line)
    line.outcome = "failed" if line.failed_copies else "ok"
    setting.log.copies(CopiesOutcome(entry=entry, line=line, took=took))


def release(setting, group, running, line, limit):
    """Makes the copies ready, releases them at once with the clock sampled, and awaits
    their ends within the limit."""
    ready = running.launch.start()
    if len(ready) < len(group):
        say("    %d of %d copies could not be made ready: %s" % (
            len(group) - len(ready), len(group),
            "; ".join("copy %d: %s" % (c.number, c.error) for c in group if c.error)))
    running.sampler = clock.sampler({c.core for c in group if c.core is not None})
    line.started = record.iso(time.time())
    if running.sampler:
        running.sampler.start()
    running.launch.release()
    running.launch.wait(limit)


def judge(line):
    """The copies that count and their figures added up, of the line's copies."""
    counted = [c for c in line.each if c.outcome == "ok"]
    line.counted, line.failed_copies = len(counted), len(line.each) - len(counted)
    line.figures = copies_figures.line_rows(line)


def interrupted(setting, entry, line, running):
    """Writes the outcome of copies an interrupt stopped: the copies that ended keep their
    reports; the others are marked."""
    made = folders_of_copies(setting, entry)
    launched = running.launch
    took = time.monotonic() - launched.released if launched and launched.released else 0
    line.seconds, line.outcome, line.interrupted = round(took, 1), "interrupted", True
    line.each = [copy_entry(setting, entry, c, made[c.number - 1][1], line.single,
                            line.limit_seconds or 0)
                 for c in (launched.copies if launched else [])]
    judge(line)
    setting.log.copies(CopiesOutcome(entry=entry, line=line, took=None))


def alone_entry(setting, alone, processor=None):
    """The run alone's part of a copies line (its report, rates and processor seconds), or
    None where it failed and the copies have nothing to be compared with."""
    if not alone or not alone.ok:
        return None
    single = run_record.Single(step=alone.line.step, seconds=round(alone.seconds, 1),
                               processor_seconds=None if processor is None else
                               round(processor, 2), figures={}, sizes={})
    if alone.grown:
        name, first, last = alone.grown[0]
        single.results_file, single.first_line, single.last_line = name, first, last
        reports = results.reports_in(setting.folder, alone.entry.row.program, name, first, last)
        if reports:
            single.numeric_check = reports[-1].verdict or None
            single.figures, single.sizes = rates_kept(reports[-1])
    return single


def rates_kept(report):
    """(figures, sizes) of a report's rates as the record keeps them."""
    kept = copies_figures.rates_as_record(copies_figures.rates_of(report))
    return kept["figures"], kept["sizes"]


def copy_entry(setting, entry, c, counts, single, limit):
    """One copy's part of the copies line: where it ran, how it ended, its report and its
    rates; its outcome "ok" where it counts, else why it does not."""
    row = entry.row
    grown = counts.grown(row.program)
    out = run_record.CopyOutcome(
        copy=c.number, folder=os.path.relpath(c.folder.path, setting.folder.path),
        core=c.core, status=None if c.code is None else exit_status(c.code),
        normal_status=normal_status(row.program),
        seconds=None if c.ended is None or c.went is None else round(c.ended - c.went, 1),
        processor_seconds=None if c.processor is None else round(c.processor, 2),
        outcome="ok", figures={}, sizes={})
    report = None
    if grown:
        name, first, last = grown[0]
        out.results_file, out.first_line, out.last_line = name, first, last
        reports = results.reports_in(c.folder, row.program, name, first, last)
        if reports is not None:
            out.complete = bool(reports) and all(r.complete for r in reports)
        if reports:
            report = reports[-1]
            out.numeric_check = report.verdict or None
            out.figures, out.sizes = rates_kept(report)
    out.why = why_not_counted(c, out, row.program, grown, report, single, limit)
    return out


def why_not_counted(c, out, program, grown, report, single, limit):
    """Why a copy does not count (None where it does), its outcome set to how it ended."""
    if c.error:
        out.outcome = "failed"
        return "it could not start: %s" % c.error
    if not c.released:
        # the run was interrupted before the gate let it go (or before its gate was made)
        out.outcome = "interrupted"
        return "it never started: the run was interrupted first"
    if c.hung:
        out.outcome = "hung"
        return "it hung: ended after the limit of %.0f s" % limit
    if c.stopped:
        out.outcome = "interrupted"
        return "the run was interrupted while it ran"
    why = None
    if out.status != out.normal_status:
        why = "it ended with status %s (its normal end is %d)" % (out.status,
                                                                  out.normal_status)
    elif not grown and program in parse.PROGRAMS:
        why = "it wrote no report"
    elif out.complete is False:
        why = "its report ended early" + (": " + report.ended if report and report.ended
                                          else "")
    elif out.numeric_check != single.numeric_check:
        why = "its numeric check, %s, differs from the run alone's, %s" % (
            out.numeric_check or "none", single.numeric_check or "none")
    if why:
        out.outcome = "failed"
    return why

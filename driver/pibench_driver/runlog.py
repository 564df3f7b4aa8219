"""The run's log: what the steps' outcomes leave in the results folder (run.jsonl, run.txt,
machine.txt) and say on the console, written here alone, for a step that ended and for one
an interrupt stopped alike."""

from pibench_report import copies as copies_figures, figures_text, run_record, stats

from . import clock, machine, record, text
from .text import say


class RunLog:
    """The log of one run in its folder (a folder.Folder)."""

    def __init__(self, folder):
        self.folder = folder
        self.record = record.Record(folder)
        self.failed = []        # the program runs judged failed, as the end line names them
        self.copies_lines = []  # the copies lines written, for the figures at the end

    # ---- the files ----
    def note_run(self, line):
        self.folder.append("run.txt", line + "\n")

    def note_machine(self, key, value):
        self.folder.append("machine.txt", machine.fact(key, value))

    def add(self, line):
        """A line of the run record (one of run_record's types)."""
        self.record.add(line)

    # ---- the steps ----
    def load(self, look, what, fact_of=None):
        """The load look before what starts: a busy machine said on the console, and for a
        program (fact_of: "TARGET EXE") its busy line of machine.txt."""
        if look.busy is None:
            say("    (the machine's load could not be read from %s)" % look.files)
            return
        if stats.busy(look.busy):
            say("Machine busy before %s: other work kept %.1f cores busy" % (what, look.busy))
        if fact_of:
            self.note_machine("busy", "%s %s" % (fact_of, look.cores))

    def program(self, outcome):
        """A program run's outcome: its machine.txt facts, its end on the console and in
        run.txt where it ran to its end, and its line of the record."""
        line = outcome.line
        where = "%s %s" % (line.target, line.executable)
        if line.clock:
            self.note_machine("clock", "%s %s" % (where, clock.fact_values(line.clock)))
        if line.throttled:
            self.note_machine("throttled", "%s %s %s" % (where, line.throttled.before,
                                                         line.throttled.after))
        for name, first, _ in outcome.grown:
            self.note_machine("results", "%s %s %d" % (line.target, name, first))
        if line.outcome in ("ok", "failed"):
            self.program_end(outcome)
            if stats.measured_during(line.interference) and \
                    stats.busy_run(None, line.interference):
                say("    Machine busy while it ran: %s" % stats.during_text(line.interference))
        self.add(line)

    def program_end(self, outcome):
        line = outcome.line
        exe, status, normal = line.executable, line.status, line.normal_status
        shown = text.duration(int(outcome.seconds))
        if not outcome.ok:
            say("=== %s FAILED with status %d after %s%s ===" % (
                exe, status, shown, "" if status != normal else
                (": its report ended early" if outcome.grown else ": it wrote no report")))
            self.failed.append("%s (%s)" % (exe, line.target))
        elif status:
            say("=== %s ended with status %d (its normal end) after %s ===" % (exe, status,
                                                                               shown))
        else:
            say("=== %s ended with status %d after %s ===" % (exe, status, shown))
        self.note_run("%s (%s) ended with status %d after %.1f s, planned %d s"
                      % (exe, line.target, status, int(outcome.seconds * 10) / 10,
                         line.planned_seconds))

    def copies(self, outcome):
        """A run of copies' outcome: said on the console and in run.txt where they ran to
        their end (or that they were skipped), and its line of the record."""
        line = outcome.line
        if line.outcome == "skipped":
            say("=== %d copies of %s skipped: its run alone failed, so there is nothing to "
                "compare them with ===" % (line.copies, line.executable))
        elif line.outcome != "interrupted":
            self.copies_end(outcome)
        self.copies_lines.append(line)
        self.add(line)

    def copies_end(self, outcome):
        line = outcome.line
        exe, target, n = line.executable, line.target, line.copies
        failed = [c for c in line.each if c.outcome != "ok"]
        spread = line.start_spread_ms
        started = "" if spread is None else ", started within %s ms" % spread
        shared = ", sharing %s" % text.counted(line.run_cores, "core") \
            if line.sharing_cores and line.run_cores else ""
        for c in failed:
            say("    copy %d of %s: %s" % (c.copy, exe, c.why))
            self.failed.append("%s (%s) copy %d of %d" % (exe, target, c.copy, n))
        first = next((f for f in line.figures if f["size KB"] is None and
                      f["scaling"] is not None), None)
        figure = "" if first is None else \
            "; %s %s of %s copies, %s" % (
                first["figure"], figures_text.figure_or_dash(first["aggregate"]), first["counted"],
                "the run alone disturbed: efficiency %.2f above %.2f" % (
                    first["efficiency"], copies_figures.DISTURBED_EFFICIENCY)
                if first.get("alone disturbed") else
                "scaling %.2f, efficiency %.2f" % (first["scaling"], first["efficiency"]))
        shown = text.duration(int(outcome.took))
        if failed:
            say("=== %d copies of %s: %d FAILED, %d counted, after %s%s%s%s ===" % (
                n, exe, len(failed), line.counted, shown, started, shared, figure))
        else:
            say("=== %d copies of %s ended as they should after %s%s%s%s ===" % (
                n, exe, shown, started, shared, figure))
        self.note_run("%d copies of %s (%s) ended after %.1f s: %d counted, %d failed%s" % (
            n, exe, target, int(outcome.took * 10) / 10, line.counted, len(failed), started))

    def copies_summary(self):
        """The copies' figures as the console shows them at the end."""
        if not self.copies_lines:
            return
        say()
        say("Copies at once (%s):" % copies_figures.RULE)
        programs = copies_figures.group([("", None, copies_figures.Copies(
            run_record.line_of(l))) for l in self.copies_lines])
        for line in copies_figures.text_lines(programs):
            say(line)

# The lines of the run record run.jsonl as types: one dataclass per kind of line (run,
# machine, build, monitor, program, copies, end) and per object inside one. The driver
# writes its lines from these types and the report tool reads them back through them.
# The one rule from a field to its key: the field's name with its underscores as spaces
# ("of_runs" is the key "of runs", "min_MHz" the key "min MHz"); each line's "record" key
# is its type's KIND. A line is read as the tool takes its values: a value of another type
# than its field's counts as not given (None), keys the type does not know are left out.
import dataclasses
import json
import types
import typing


def key_of(name):
    """The run.jsonl key of a field."""
    return name.replace("_", " ")


def keys_of(cls):
    """The keys of a type's lines, in the order they are written."""
    return [key_of(f.name) for f in dataclasses.fields(cls)]


# ---- the objects inside a line ----

@dataclasses.dataclass
class Clock:
    """The clock held while a program (or its copies) ran, sampled every half second."""
    min_MHz: int | None = None        # the lowest clock sampled
    max_MHz: int | None = None        # the highest clock sampled
    max_C: float | None = None        # the highest temperature, None without a thermal zone
    samples_below: int | None = None  # the samples more than 1 % below the machine's maximum
    samples: int | None = None        # the samples that read a clock


@dataclasses.dataclass
class Throttled:
    """The firmware tool's throttled flags around a program, as it prints them ("0x50005")."""
    before: str | None = None  # before the program started
    after: str | None = None   # after it ended


@dataclasses.dataclass
class Interference:
    """The other work beside a program while it ran, from the per-core lines of /proc/stat
    at its start and at its end and from its own resource usage. A busy time is all but
    idle and iowait; cores' worth is a busy time over the span, never below 0."""
    cores: list[int] | None = None           # the cores it ran on: its one, or all it may use
    seconds: float | None = None             # the span from its start to its end, as their
    #                                          counters measured it (their time over their count)
    cores_busy_seconds: float | None = None  # their busy time in the span
    processor_seconds: float | None = None   # its own processor time, user and system
    other_work: float | None = None          # cores' worth on them: their busy time less its own
    other_cores: int | None = None           # the machine's other cores that the counters list
    other_busy_seconds: float | None = None  # their busy time in the span
    machine_work: float | None = None        # cores' worth on them


@dataclasses.dataclass
class Suite:
    """The suite's git checkout the run was made from."""
    commit: str | None = None    # the commit, None outside a git checkout
    changes: bool | None = None  # whether the checkout had changes of its own


@dataclasses.dataclass
class Pinning:
    """The core the programs were pinned to."""
    core: int | None = None  # the core's number
    look: dict | None = None  # each allowed core's busy shares over the look that chose it:
    #                           [all its work, its work at the normal priority]


@dataclasses.dataclass
class Cache:
    """One cache of the first processor."""
    name: str | None = None  # "L1d", "L2", ...
    KB: int | None = None    # its size in KB


@dataclasses.dataclass
class Interruption:
    """How an interrupted run stopped."""
    signal: str | None = None     # "INT" or "TERM"
    during: str | None = None     # "linpack (x86)"; None before the first program
    runs_ended: int | None = None    # the program runs (and runs of copies) that ended
    runs_planned: int | None = None  # those the plan held when it stopped


@dataclasses.dataclass
class Single:
    """The run alone a run of copies is compared with."""
    step: int | None = None           # its step of the run
    results_file: str | None = None   # the file its report went to, None where none
    first_line: int | None = None     # the report's first line, counted from 1
    last_line: int | None = None      # the report's last line
    seconds: float | None = None      # how long it ran
    # its processor time (user and system) in seconds, from the resource usage of the
    # children the driver waited for while it ran; None where not measured
    processor_seconds: float | None = None
    numeric_check: str | None = None  # its report's verdict, None where it gives none
    figures: dict | None = None       # its rates by headline name
    sizes: dict | None = None         # the memory programs' headline column by size in KB


@dataclasses.dataclass
class CopyOutcome:
    """One copy of a run of copies."""
    copy: int | None = None           # its number, from 1
    folder: str | None = None         # its folder, relative to the results folder
    core: int | None = None           # the core it was pinned to, None where not pinned
    results_file: str | None = None   # the file its report went to, in its own folder
    first_line: int | None = None     # the report's first line
    last_line: int | None = None      # the report's last line
    status: int | None = None         # its exit status, None where it never ended
    normal_status: int | None = None  # the program's status at a normal end
    complete: bool | None = None      # whether its report ran to its end
    numeric_check: str | None = None  # its report's verdict
    seconds: float | None = None      # from its release to its end
    # its processor time (user and system) in seconds, from its resource usage at its end;
    # None where it never ended
    processor_seconds: float | None = None
    outcome: str | None = None        # "ok" (it counts), "failed", "hung" or "interrupted"
    why: str | None = None            # why it does not count, None where it does
    figures: dict | None = None       # its rates by headline name
    sizes: dict | None = None         # the memory programs' headline column by size in KB


# ---- the lines ----

@dataclasses.dataclass
class RunLine:
    """The first line, written when the folder is made."""
    KIND: typing.ClassVar[str] = "run"
    format: int | None = None           # the record's format
    started: str | None = None          # ISO 8601 with the offset
    started_text: str | None = None     # the reports' date form
    targets: list[str] | None = None    # the targets run
    emulated: dict | None = None        # each emulated target with its emulation's name
    note: str | None = None             # the --note text, None for the default note
    repeat: int | str | None = None     # a number or "auto"
    suite: Suite | None = None          # the suite's checkout
    layout: str | None = None           # "fixed" or "random"
    pinning: Pinning | None = None      # the core of the programs, None where not pinned


@dataclasses.dataclass
class MachineLine:
    """The machine's facts."""
    KIND: typing.ClassVar[str] = "machine"
    host: str | None = None             # the host name
    architecture: str | None = None     # uname -m
    kernel: str | None = None           # uname -r
    board: str | None = None            # the board's model, None off a board
    processor: str | None = None        # the processor's model name
    cores: int | None = None            # the processors online
    min_MHz: int | None = None          # the first processor's lowest frequency, or None
    max_MHz: int | None = None          # its highest, or None
    memory_MB: int | None = None        # MemTotal
    caches: list[Cache] | None = None   # the first processor's caches
    os: str | None = None               # PRETTY_NAME of /etc/os-release
    governor: str | None = None         # cpufreq's governor, or None
    firmware: dict | None = None        # a board's overclock settings, None where unreadable


@dataclasses.dataclass
class BuildLine:
    """One tree whose programs run."""
    KIND: typing.ClassVar[str] = "build"
    tree: str | None = None      # the build tree
    target: str | None = None    # the target it builds
    compiler: str | None = None  # the compiler's --version line, None without a CMake cache
    flags: str | None = None     # CMAKE_CXX_FLAGS and the build type's flags


@dataclasses.dataclass
class MonitorLine:
    """Thermwatch, when it starts."""
    KIND: typing.ClassVar[str] = "monitor"
    tree: str | None = None          # its tree
    executable: str | None = None    # its executable
    results_file: str | None = None  # the file it writes
    first_line: int | None = None    # the line its report begins at
    interval: float | None = None    # seconds between its samples
    samples: int | None = None       # the samples it was asked for


@dataclasses.dataclass
class StepLine:
    """What a program line and a copies line begin with: the step and the build it ran."""
    step: int | None = None              # its step of the run, from 1
    run: int | None = None               # which run of the program
    of_runs: int | None = None           # of how many
    target: str | None = None            # its target
    tree: str | None = None              # its build tree
    executable: str | None = None        # its executable
    program: str | None = None           # the program it is a build of
    label: str | None = None             # the build's label


@dataclasses.dataclass
class ProgramLine(StepLine):
    """One program run, written as soon as it ends (also when stopped or skipped)."""
    KIND: typing.ClassVar[str] = "program"
    arithmetic: str | None = None        # "x87", "ieee", "fused" or None
    flags: str | None = None             # the build's own options, or None
    emulator: str | None = None          # the emulator's command, or None
    emulated_by: str | None = None       # the emulation's name, or None
    results_file: str | None = None      # the file its report went to, None where none
    first_line: int | None = None        # the report's first line, counted from 1
    last_line: int | None = None         # the report's last line
    status: int | None = None            # its exit status, None where it did not end
    normal_status: int | None = None     # the program's status at a normal end
    outcome: str | None = None           # "ok", "failed", "interrupted" or "skipped"
    complete: bool | None = None         # whether its report ran to its end, None unknown
    started: str | None = None           # when it started, ISO 8601
    seconds: float | None = None         # how long it ran
    planned_seconds: float | None = None  # how long the plan gave it
    busy_cores: float | None = None      # the load before it, or None
    interference: Interference | None = None  # the other work while it ran, or None
    clock: Clock | None = None           # the clock held while it ran, or None
    throttled: Throttled | None = None   # the firmware's flags around it, or None
    core: int | None = None              # the core it was pinned to, or None
    layout: str | None = None            # "fixed" or "random"
    interrupted: bool | None = None      # whether the run was interrupted while it ran


@dataclasses.dataclass
class CopiesLine(StepLine):
    """One run of a program's copies, written when they end (also when stopped or skipped)."""
    KIND: typing.ClassVar[str] = "copies"
    copies: int | None = None            # the copies started
    counted: int | None = None           # those whose figures count
    folder: str | None = None            # copies-<tree>-<exe>
    cores: list[int] | None = None       # each copy's core, None where not pinned
    sharing_cores: bool | None = None    # whether copies shared cores
    run_cores: int | None = None         # the cores the run may use, which the copies share
    # the build's time source, its TIME in the builds table: "cpu" (the processor time of
    # the process) or "wall"; None where the tree's list of programs does not say
    timed_by: str | None = None
    single: Single | None = None         # the run alone, None where it failed
    each: list[CopyOutcome] | None = None  # one per copy
    started: str | None = None           # when they were released, ISO 8601
    start_spread_ms: float | None = None  # between the first and the last copy's going
    seconds: float | None = None         # from the release to the last end
    limit_seconds: float | None = None   # when a copy hangs
    busy_cores: float | None = None      # the load before them
    clock: Clock | None = None           # the clock held while they ran
    throttled: Throttled | None = None   # the firmware's flags around them
    layout: str | None = None            # "fixed" or "random"
    outcome: str | None = None           # "ok", "failed", "interrupted" or "skipped"
    failed_copies: int | None = None     # the copies that do not count
    figures: list[dict] | None = None    # one per figure and size, copies.combine's rows
    interrupted: bool | None = None      # whether the run was interrupted while they ran


@dataclasses.dataclass
class EndLine:
    """The last line, at a normal end, an interrupt or a failure that stops the run."""
    KIND: typing.ClassVar[str] = "end"
    ended: str | None = None                 # when the run ended, ISO 8601
    seconds: int | None = None               # how long it took
    planned_seconds: float | None = None     # how long it was planned to take
    interrupted: Interruption | None = None  # how it stopped, None where it was not stopped
    failed: list[str] | None = None          # the program runs judged failed
    monitor_stopped: str | None = None       # why ./run.sh stopped thermwatch, or None


LINES = [RunLine, MachineLine, BuildLine, MonitorLine, ProgramLine, CopiesLine, EndLine]


# ---- writing ----

def plain(value):
    """A value as JSON holds it: a record object as its keys."""
    if dataclasses.is_dataclass(value):
        return {key_of(f.name): plain(getattr(value, f.name))
                for f in dataclasses.fields(value)}
    if isinstance(value, list):
        return [plain(v) for v in value]
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    return value


def line_of(line):
    """A line of the record as the JSON object written: its "record" kind, then its keys."""
    obj = {"record": line.KIND}
    obj.update(plain(line))
    return obj


# ---- reading ----

class NotALine(ValueError):
    """Why a line of the record is not read, as said after its file and line."""


# the deepest nesting of objects and lists a line may have: the driver's lines nest four
# deep; anything past this (a stranger's folder) is no line of this record
MOST_NESTED = 64
TOO_DEEP = "JSON nested too deeply, left out"


def parsed(text):
    """The JSON value of one line of the record; NotALine where it is no JSON, or JSON
    nested deeper than MOST_NESTED (which the reader and the record's types would follow
    until the interpreter's stack ran out)."""
    try:
        value = json.loads(text)
    except RecursionError:
        raise NotALine(TOO_DEEP) from None
    except ValueError:
        raise NotALine("not a line of JSON, left out") from None
    if nesting(value) > MOST_NESTED:
        raise NotALine(TOO_DEEP)
    return value


def nesting(value):
    """How deep objects and lists nest in a JSON value (0 for a number or text), counted
    without recursion."""
    deepest, pending = 0, [(value, 1)]
    while pending:
        value, depth = pending.pop()
        inner = value.values() if isinstance(value, dict) else \
            value if isinstance(value, list) else None
        if inner is None:
            continue
        deepest = max(deepest, depth)
        if depth <= MOST_NESTED:
            pending.extend((v, depth + 1) for v in inner)
    return deepest


def taken(kind, value):
    """The value where it is of the kind (a type, list[...], a record type or a union of
    them with None), else None."""
    if isinstance(kind, types.UnionType):
        for each in kind.__args__:
            if each is not type(None):
                got = taken(each, value)
                if got is not None:
                    return got
        return None
    if typing.get_origin(kind) is list:
        if not isinstance(value, list):
            return None
        (item,) = typing.get_args(kind)
        return [v for v in (taken(item, v) for v in value) if v is not None]
    if dataclasses.is_dataclass(kind):
        return read_as(kind, value) if isinstance(value, dict) else None
    if kind is float:
        return value if isinstance(value, (int, float)) and not isinstance(value, bool) \
            else None
    if kind is int:
        return value if isinstance(value, int) and not isinstance(value, bool) else None
    return value if isinstance(value, kind) else None


def read_as(cls, obj):
    """A record object of the type from a JSON object."""
    return cls(**{f.name: taken(f.type, obj.get(key_of(f.name)))
                  for f in dataclasses.fields(cls)})


# ---- the clock summary ----

def clock_values(clock, throttled):
    """The (clock, throttled) of a line as stats.clock_held takes them, and whether either
    was given but not of its form (then None): clock as (min MHz, max MHz, max C or None,
    samples below, samples), throttled as (flags before, flags after) in integers."""
    wrong = False
    values = flags = None
    if clock is not None:
        values = (clock.min_MHz, clock.max_MHz, clock.max_C, clock.samples_below,
                  clock.samples)
        if None in values[:2] + values[3:] or values[4] <= 0 or values[3] > values[4]:
            values, wrong = None, True
        else:
            values = values[:2] + (None if values[2] is None else float(values[2]),) + \
                values[3:]
    if throttled is not None:
        try:
            flags = (int(throttled.before, 16), int(throttled.after, 16))
        except (TypeError, ValueError):
            wrong = True
    return values, flags, wrong

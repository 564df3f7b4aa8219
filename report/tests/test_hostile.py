# Tests of the report tool against hostile inputs and file system states: links at the
# outputs and at the output folders, a full disk, FIFOs and devices, terminal escapes, a huge file, every kind of bad
# path on the command line, cut system descriptions and impossible figures.
import inspect
import os
import shutil
import stat
import subprocess
import sys
import tempfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
REPORT_SH = os.path.join(ROOT, "report.sh")
sys.path.insert(0, os.path.dirname(HERE))
from pibench_report import parse, reading  # noqa: E402
from pibench_report.__main__ import OUTPUTS, main  # noqa: E402
from pibench_report.archive import store, views  # noqa: E402
from pibench_report.archive.importing import import_paths  # noqa: E402

FIX = os.path.join(HERE, "fixtures")
VM, PI = os.path.join(FIX, "vm"), os.path.join(FIX, "pi")
THREE_X86 = os.path.join(FIX, "three", "x86")
ESCAPES = ("\x1b", "\x07", "\x9b")  # ESC, BEL (the end of an OSC sequence), CSI


def report_sh(args, timeout=120, script=REPORT_SH, **kw):
    """report.sh (or the copy named) run with args; a run that hangs fails the test."""
    try:
        return subprocess.run(["bash", script] + args, capture_output=True, timeout=timeout,
                              **kw)
    except subprocess.TimeoutExpired:
        pytest.fail("report.sh %s still running after %d s" % (" ".join(map(str, args)),
                                                               timeout))


def text(run, name):
    return getattr(run, name).decode("utf-8", "replace")


def no_traceback(run):
    assert "Traceback" not in text(run, "stderr"), text(run, "stderr")


def folder_copy(tmp_path, src, name):
    dst = tmp_path / name
    shutil.copytree(src, dst)
    return dst


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


# ---- outputs: replaced, never written through a link; all of them or none ----

def test_links_at_the_outputs_are_replaced_not_followed(tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    victims = {}
    for name in OUTPUTS + ["memory.png"]:
        victim = tmp_path / ("victim-" + name)
        victim.write_text("the victim's own text\n")
        os.symlink(victim, out / name)
        victims[name] = victim
    assert main([VM, "-o", str(out)]) == 0
    for name, victim in victims.items():
        assert victim.read_text() == "the victim's own text\n", name
        assert not os.path.islink(out / name) and os.path.isfile(out / name), name
    assert (out / "headline.txt").read_text().startswith("== runs")
    assert sorted(os.listdir(out)) == sorted(set(OUTPUTS) | {"memory.png", "strided.png",
                                                             "thermwatch.png", "files.png"})


# (the command, the output folder it writes, whether the link there dangles); {results} is
# a results folder, {base} the folder of the test, with the archive's results/ in it
LINKED_FOLDERS = [
    ("{results}", "{results}/report", False),
    ("{results}", "{results}/report", True),
    ("{results} -o {base}/out", "{base}/out", False),
    ("--history --archive {base}/archive.sqlite", "{base}/results/history", False),
    ("--from-archive all --archive {base}/archive.sqlite", "{base}/results/archive-report",
     False),
    ("--from-archive all --archive {base}/archive.sqlite", "{base}/results/archive-report",
     True),
]


@pytest.mark.parametrize("command, folder, dangles", LINKED_FOLDERS, ids=[
    "report", "report-dangling", "output", "history", "archive-report",
    "archive-report-dangling"])
def test_an_output_folder_that_is_a_link_is_refused(tmp_path, monkeypatch, capsys, command,
                                                     folder, dangles):
    results = folder_copy(tmp_path, THREE_X86, "x86-20261230-052645")
    with store.open_archive(str(tmp_path / "archive.sqlite")) as archive:
        import_paths(archive, [os.path.join(HERE, "golden", "runs", "pi64")])
    (tmp_path / "results").mkdir()
    monkeypatch.setattr(views, "RESULTS", str(tmp_path / "results"))
    victim = tmp_path / "victim"
    victim.mkdir()
    for name in ("report.html", "history.html", "results.csv"):
        (victim / name).write_text("the victim's own text\n")
    target = tmp_path / "nowhere" if dangles else victim
    link = folder.format(results=results, base=tmp_path)
    os.symlink(target, link)
    status = main([a.format(results=results, base=tmp_path) for a in command.split()])
    out, err = capsys.readouterr()
    assert (status, out) == (2, "")
    assert err == "report: the output folder %s is a symbolic link (to %s): outputs are never " \
        "written through one; nothing written\n" % (link, target)
    assert sorted(os.listdir(victim)) == ["history.html", "report.html", "results.csv"]
    assert {(victim / n).read_text() for n in os.listdir(victim)} == {"the victim's own text\n"}
    assert os.readlink(link) == str(target) and not os.path.exists(tmp_path / "nowhere")


@pytest.fixture
def small_fs(tmp_path):
    """A 2 MiB tmpfs mounted for the test (root only), unmounted after it."""
    where = tmp_path / "small"
    where.mkdir()
    if os.geteuid() != 0 or shutil.which("mount") is None:
        pytest.skip("mounting a small tmpfs needs root and mount(8)")
    run = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", str(where)],
                         capture_output=True, text=True)
    if run.returncode != 0:
        pytest.skip("cannot mount a tmpfs here: " + run.stderr.strip())
    yield where
    subprocess.run(["umount", "-l", str(where)], check=False)


def fill(folder, leave):
    """Fills the file system of folder but for about leave bytes."""
    filler = os.path.join(folder, "filler")
    block = b"x" * 65536
    with open(filler, "wb") as f:
        try:
            while True:
                f.write(block)
                f.flush()
        except OSError:
            pass
    size = os.path.getsize(filler)
    os.truncate(filler, max(0, size - leave))
    return filler


# bytes left on the disk: none, enough for the first small outputs but not the others
@pytest.mark.parametrize("leave", [0, 8192, 40960])
def test_a_full_disk_leaves_the_old_outputs(small_fs, leave):
    out = small_fs / "out"
    out.mkdir()
    old = {}
    for name in OUTPUTS:
        (out / name).write_text("old %s\n" % name)
        old[name] = read_bytes(out / name)
    fill(small_fs, leave)
    run = report_sh([VM, PI, "-o", str(out)])
    no_traceback(run)
    err = text(run, "stderr")
    assert run.returncode == 2, err
    failed = [l for l in err.splitlines() if "No space left on device" in l]
    assert len(failed) == 1 and failed[0].startswith("report: ") and str(out) in failed[0], err
    assert "nothing written" in failed[0] or "left as they were" in failed[0]
    assert sorted(os.listdir(out)) == sorted(OUTPUTS)  # no temporary left behind
    for name in OUTPUTS:
        assert read_bytes(out / name) == old[name], name
    assert "Report page" not in text(run, "stdout")


def test_outputs_written_once_the_disk_has_room(small_fs):
    out = small_fs / "out"
    out.mkdir()
    filler = fill(small_fs, 0)
    os.remove(filler)
    run = report_sh([VM, "-o", str(out)])
    assert run.returncode == 0, text(run, "stderr")
    assert set(OUTPUTS) <= set(os.listdir(out))
    assert not [n for n in os.listdir(out) if n.startswith(".")]


# ---- only regular files are read ----

# where the FIFO is: (name in a results folder, or None for the results file given alone,
# or "--fleet-hosts")
FIFOS = ["run.txt", "machine.txt", "run.jsonl", "Linpack.txt", None, "--fleet-hosts"]


@pytest.mark.parametrize("where", FIFOS, ids=[str(w) for w in FIFOS])
def test_a_fifo_is_skipped_not_waited_for(tmp_path, where):
    folder = folder_copy(tmp_path, THREE_X86, "x86")
    args = [str(folder), "-o", str(tmp_path / "out")]
    if where == "--fleet-hosts":
        fifo = tmp_path / "hosts.tsv"
        args += ["--fleet-hosts", str(fifo)]
    elif where is None:
        fifo = tmp_path / "Linpack.txt"
        args.insert(0, str(fifo))
    else:
        fifo = folder / where
        if fifo.exists():
            fifo.unlink()
    os.mkfifo(fifo)
    run = report_sh(args, timeout=20)
    no_traceback(run)
    err = text(run, "stderr")
    said = [l for l in err.splitlines() if str(fifo) in l]
    assert said and "not a regular file (a FIFO)" in said[0], err
    # the other files are read: the whole page of the folder's other reports
    assert run.returncode == (2 if where == "--fleet-hosts" else 0), err


def test_a_device_is_skipped(tmp_path):
    run = report_sh(["/dev/null", "-o", str(tmp_path / "out")], timeout=60)
    no_traceback(run)
    assert run.returncode == 1
    assert "/dev/null: not a regular file (a character device), skipped" in text(run, "stderr")


def test_results_named_files_that_are_no_files_are_named(tmp_path):
    folder = folder_copy(tmp_path, THREE_X86, "x86")
    (folder / "whets.txt").unlink()
    (folder / "whets.txt").mkdir()
    reports, problems = parse.parse_all([str(folder)])
    assert "%s: not a regular file (a folder), skipped" % (folder / "whets.txt") in \
        [str(p) for p in problems]
    assert "whetstone" not in {r.program for r in reports} and len(reports) == 5


# ---- text from outside never reaches the terminal raw ----

OSC_TITLE = "\x1b]0;owned\x07"
CSI_RED = "\x1b[31m"


def escaped_label(tmp_path):
    folder = folder_copy(tmp_path, THREE_X86, "x86")
    path = folder / "Linpack.txt"
    path.write_text(path.read_text().replace("Optimisation Opt 3 32 Bit",
                                             "Optimisation Opt 3" + OSC_TITLE + " 32 Bit"))
    return folder


def escaped_host(tmp_path):
    folder = folder_copy(tmp_path, THREE_X86, "x86")
    path = folder / "machine.txt"
    lines = path.read_text().splitlines()
    path.write_text("\n".join("host: vm" + CSI_RED + "\x9b2J" if l.startswith("host:") else l
                              for l in lines) + "\n")
    return folder


def escaped_folder(tmp_path):
    return folder_copy(tmp_path, THREE_X86, "x86" + OSC_TITLE + "\x08\x7f")


@pytest.mark.parametrize("make", [escaped_label, escaped_host, escaped_folder],
                         ids=["label", "host", "folder"])
def test_control_characters_are_shown_escaped(tmp_path, make):
    folder = make(tmp_path)
    out = tmp_path / "out"
    run = report_sh([str(folder), "-o", str(out)])
    assert run.returncode == 0, text(run, "stderr")
    shown = {"stdout": text(run, "stdout"), "stderr": text(run, "stderr")}
    for name in ("headline.txt", "results.csv", "report.html"):
        shown[name] = (out / name).read_text()
    for name, content in shown.items():
        for c in ESCAPES + ("\x08", "\x7f"):
            assert c not in content, (name, c)
    assert "\\x1b" in shown["stdout"] and "\\x1b" in shown["headline.txt"]
    # JSON keeps the text as it was, escaped by JSON itself
    assert "\\u001b" in (out / "results.json").read_text()


def test_undecodable_names_are_shown_escaped(tmp_path):
    name = os.fsencode(str(tmp_path)) + b"/x86-\xff\xfe"
    shutil.copytree(THREE_X86, os.fsdecode(name))
    run = report_sh([name, "-o", os.fsencode(str(tmp_path)) + b"/out"])
    no_traceback(run)
    assert run.returncode == 0, text(run, "stderr")
    assert b"x86-\\xff\\xfe" in run.stdout


# ---- results files read within a bound ----

@pytest.mark.parametrize("over, read", [(-1, True), (0, True), (1, False)],
                         ids=["under", "at", "over"])
def test_the_size_bound(tmp_path, monkeypatch, over, read):
    path = str(tmp_path / "Linpack.txt")
    shutil.copy(os.path.join(VM, "Linpack.txt"), path)
    monkeypatch.setattr(reading, "MAX_FILE_BYTES", os.path.getsize(path) - over)
    problems = []
    reports = parse.parse_file(path, problems)
    assert bool(reports) == read
    skipped = [str(p) for p in problems if "skipped" in str(p)]
    if read:
        assert skipped == [] and reports[0].complete
    else:
        assert skipped == ["%s: larger than the %s bytes read of a file (%d bytes), skipped"
                           % (path, os.path.getsize(path) - over, os.path.getsize(path))]


def test_a_huge_sparse_file_is_skipped(tmp_path):
    path = tmp_path / "Linpack.txt"
    shutil.copy(os.path.join(VM, "Linpack.txt"), path)
    os.truncate(path, 3 * 2 ** 30)
    # under a 2 GB address-space limit, as on a small board
    run = report_sh([str(path), "-o", str(tmp_path / "out")], timeout=120,
                    preexec_fn=lambda: __import__("resource").setrlimit(
                        __import__("resource").RLIMIT_AS, (2 * 10 ** 9, 2 * 10 ** 9)))
    no_traceback(run)
    assert run.returncode == 1
    assert "%s: larger than the 268435456 bytes read of a file (3221225472 bytes), skipped" \
        % path in text(run, "stderr")


def test_reading_streams_the_file(tmp_path):
    # reports spread over a file are read one at a time: many appended reports give the
    # same reports as one, each at its line
    one = read_bytes(os.path.join(VM, "Linpack.txt"))
    path = tmp_path / "Linpack.txt"
    path.write_bytes(one * 300)
    problems = []
    reports = parse.parse_file(str(path), problems)
    assert problems == []
    lines = one.count(b"\n")
    assert [r.line for r in reports] == [1 + k * lines for k in range(300)]
    assert {str(r.values["MFLOPS"]) for r in reports} == {"2816.77"}
    assert all(r.complete and r.machine == "AMD EPYC" for r in reports)


# ---- no traceback, whatever the paths ----

def unprivileged():
    """The preexec function that makes the child the user nobody, or a reason it cannot."""
    if os.geteuid() != 0:
        return None, "not root: cannot become another user to meet the permissions"
    try:
        import pwd
        nobody = pwd.getpwnam("nobody")
    except KeyError:
        return None, "no user nobody"

    def become():
        os.setgid(nobody.pw_gid)
        os.setgroups([])
        os.setuid(nobody.pw_uid)
    return become, ""


def open_tree():
    """A folder every user may read, with a results folder in it."""
    base = tempfile.mkdtemp(prefix="report-paths.")
    os.chmod(base, 0o755)
    shutil.copytree(THREE_X86, os.path.join(base, "x86"))
    for dirpath, dirs, files in os.walk(base):
        for d in dirs:
            os.chmod(os.path.join(dirpath, d), 0o755)
        for f in files:
            os.chmod(os.path.join(dirpath, f), 0o644)
    return base


def tool_for_anyone(base):
    """A copy of report.sh and its package in the open folder, which another user can run
    wherever the checkout lies (under /root, say, which only root may enter)."""
    tool = os.path.join(base, "tool")
    os.mkdir(tool)
    shutil.copy(REPORT_SH, tool)
    shutil.copytree(os.path.join(ROOT, "report", "pibench_report"),
                    os.path.join(tool, "report", "pibench_report"),
                    ignore=shutil.ignore_patterns("__pycache__"))
    for dirpath, dirs, files in os.walk(tool):
        os.chmod(dirpath, 0o755)
        for f in files:
            os.chmod(os.path.join(dirpath, f), 0o755 if f.endswith(".sh") else 0o644)
    return os.path.join(tool, "report.sh")


def case_missing(base):
    return [os.path.join(base, "none")], os.path.join(base, "none"), \
        "no such file or folder", 1, False


def case_fifo(base):
    os.mkfifo(os.path.join(base, "fifo"))
    return [os.path.join(base, "fifo")], os.path.join(base, "fifo"), "(a FIFO), skipped", 1, \
        False


def case_device(base):
    return ["/dev/null"], "/dev/null", "(a character device), skipped", 1, False


def case_unreadable_folder(base):
    os.chmod(os.path.join(base, "x86"), 0o300)
    return [os.path.join(base, "x86")], os.path.join(base, "x86"), "Permission denied", 1, True


def case_unreadable_file(base):
    os.chmod(os.path.join(base, "x86", "Linpack.txt"), 0o200)
    return [os.path.join(base, "x86", "Linpack.txt")], \
        os.path.join(base, "x86", "Linpack.txt"), "Permission denied", 1, True


def case_read_only_output(base):
    os.mkdir(os.path.join(base, "out"), 0o555)
    return [os.path.join(base, "x86"), "-o", os.path.join(base, "out")], \
        os.path.join(base, "out"), "Permission denied", 2, True


def case_output_is_a_file(base):
    open(os.path.join(base, "out"), "w").close()
    return [os.path.join(base, "x86"), "-o", os.path.join(base, "out")], \
        os.path.join(base, "out"), "File exists", 2, False


def case_output_name_is_a_folder(base):
    os.makedirs(os.path.join(base, "out", "report.html"))
    return [os.path.join(base, "x86"), "-o", os.path.join(base, "out")], \
        os.path.join(base, "out", "report.html"), "a folder", 2, False


def case_input_link_loop(base):
    os.symlink("loop", os.path.join(base, "loop"))
    return [os.path.join(base, "loop")], os.path.join(base, "loop"), \
        "Too many levels of symbolic links", 1, False


def case_output_link_loop(base):
    os.symlink("loop", os.path.join(base, "loop"))
    return [os.path.join(base, "x86"), "-o", os.path.join(base, "loop")], \
        os.path.join(base, "loop"), "", 2, False


def case_control_characters(base):
    name = os.path.join(base, "a\x1b]0;x\x07\nb")
    return [name], name.replace("\x1b", "\\x1b").replace("\x07", "\\x07").replace(
        "\n", "\\x0a"), "no such file or folder", 1, False


def case_long_input(base):
    name = os.path.join(base, "n" * 300)
    return [name], name, "File name too long", 1, False


def case_long_output(base):
    name = os.path.join(base, "n" * 300)
    return [os.path.join(base, "x86"), "-o", name], name, "File name too long", 2, False


def case_output_inside_a_file(base):
    return [os.path.join(base, "x86"), "-o", os.path.join(base, "x86", "Linpack.txt", "o")], \
        os.path.join(base, "x86", "Linpack.txt", "o"), "Not a directory", 2, False


def case_missing_fleet_hosts(base):
    return [os.path.join(base, "x86"), "--fleet-hosts", os.path.join(base, "none.tsv")], \
        os.path.join(base, "none.tsv"), "No such file or directory", 2, False


# each case: (arguments, the path the message names, the reason, the status, as nobody)
PATH_CASES = [case_missing, case_fifo, case_device, case_unreadable_folder,
              case_unreadable_file, case_read_only_output, case_output_is_a_file,
              case_output_name_is_a_folder, case_input_link_loop, case_output_link_loop,
              case_control_characters, case_long_input, case_long_output,
              case_output_inside_a_file, case_missing_fleet_hosts]


@pytest.mark.parametrize("case", PATH_CASES, ids=[c.__name__[5:] for c in PATH_CASES])
def test_bad_paths_give_one_line_and_a_status(case):
    base = open_tree()
    try:
        args, named, reason, status, as_nobody = case(base)
        become, script = None, REPORT_SH
        if as_nobody:
            become, why = unprivileged()
            if become is None:
                pytest.skip(why)
            script = tool_for_anyone(base)
        run = report_sh(args, timeout=60, script=script, preexec_fn=become, cwd=base)
        no_traceback(run)
        err = text(run, "stderr")
        assert run.returncode == status, err
        said = [l for l in err.splitlines() if named in l and reason in l]
        assert said and all(l.startswith("report: ") for l in said), err
        for c in ESCAPES:
            assert c not in err
    finally:
        for dirpath, dirs, _ in os.walk(base):
            for d in dirs:
                os.chmod(os.path.join(dirpath, d), 0o755)
        shutil.rmtree(base)


# ---- cut and impossible reports ----

def description_span(lines):
    """(first, last) index of the last report's system description: its SYSTEM INFORMATION
    line to the frame's " " line after /proc/version."""
    first = max(i for i, l in enumerate(lines) if l.strip() == "SYSTEM INFORMATION")
    version = next(i for i in range(first, len(lines))
                   if lines[i].strip() == "From File /proc/version")
    last = next(i for i in range(version, len(lines)) if lines[i] == " ")
    return first, last


DESCRIBED = ["vm/Linpack.txt", "vm/whets.txt", "vm/Dhry.txt", "pi/LLloops.txt",
             "vm/streampacer.txt", "pi/stridepacer.txt", "pi/vectorpacer.txt",
             "pi/platterpacer.txt", "vm/Cubeflight.txt"]


def last_report(path):
    problems = []
    reports = parse.parse_file(str(path), problems)
    return reports[-1], problems


@pytest.mark.parametrize("name", DESCRIBED)
def test_a_cut_system_description_ended_early(tmp_path, name):
    lines = open(os.path.join(FIX, name)).read().split("\n")
    if name == "vm/Dhry.txt":  # the report, without the too-short run's line after it
        lines = lines[:next(i for i, l in enumerate(lines) if "too short" in l)]
    first, last = description_span(lines)
    path = tmp_path / os.path.basename(name)
    cuts = 0
    # every cut at a line's end within the description, up to the line before its " "
    for keep in range(first + 1, last):
        path.write_text("\n".join(lines[:keep]) + "\n")
        rep, problems = last_report(path)
        assert not rep.complete, (keep, lines[keep - 1])
        assert "system description" in rep.ended, rep.ended
        assert any("ended early" in str(p) for p in problems)
        cuts += 1
    # a cut within a line: the file's last line has no end
    path.write_text("\n".join(lines[:last]) + "\n" + lines[last - 1][:5])
    assert not last_report(path)[0].complete
    # the whole description, without the note after it, is a whole report
    path.write_text("\n".join(lines[:last + 1]) + "\n")
    rep, problems = last_report(path)
    assert rep.complete, rep.ended
    assert cuts >= 4


def linpack_speed(tmp_path, speed):
    text = open(os.path.join(VM, "Linpack.txt")).read()
    return str(write_file(tmp_path / "Linpack.txt", text.replace("2816.77", speed)))


def write_file(path, content):
    path.write_text(content)
    return path


@pytest.mark.parametrize("speed, why", [("-3399", "negative"), ("nan", "not a number"),
                                        ("inf", "infinite"), ("1e999", "infinite")])
def test_an_impossible_figure_is_an_input_problem(tmp_path, capsys, speed, why):
    path = linpack_speed(tmp_path, speed)
    reports, problems = parse.parse_all([path])
    assert len(reports) == 1 and not reports[0].complete
    assert reports[0].values.get("MFLOPS") is None
    texts = [str(p) for p in problems]
    assert any(path in t and "MFLOPS" in t and why in t for t in texts), texts
    assert main([path, "-o", str(tmp_path / "out")]) == 0
    page = (tmp_path / "out" / "report.html").read_text()
    table = (tmp_path / "out" / "headline.txt").read_text()
    assert "impossible" in page and "impossible" in table
    shown = speed if speed != "1e999" else "inf"
    assert not [l for l in table.splitlines() if l.startswith("MFLOPS") and shown in l]


@pytest.mark.parametrize("speed", ["0.00", "0.01", "2816.77"])
def test_possible_figures_stay(tmp_path, speed):
    reports, problems = parse.parse_all([linpack_speed(tmp_path, speed)])
    assert problems == [] and reports[0].complete
    assert str(reports[0].values["MFLOPS"]) == speed


def test_signed_values_of_their_own_stay(tmp_path):
    # Whetstone's section results are negative by nature
    reports, problems = parse.parse_all([os.path.join(VM, "whets.txt")])
    assert problems == [] and reports[0].complete
    assert reports[0].values["N1 result"] < 0


# ---- hostile names on the plots: escaped like the text, no library warning on the console ----

GOLDEN_RUNS = os.path.join(HERE, "golden", "runs")
# the bidirectional controls, which reorder the text after them on a terminal or a page
BIDI = ("\u061c", "\u200e", "\u200f", "\u202a", "\u202b", "\u202c", "\u202d", "\u202e",
        "\u2066", "\u2067", "\u2068", "\u2069")
CONTROLS = "\x1b]0;owned\x07" + "".join(BIDI)
SHOWN_CONTROLS = "\\x1b]0;owned\\x07" + "".join("\\u%04x" % ord(c) for c in BIDI)
MATHTEXT = "owned$\\frac{$"  # matplotlib's mathtext, which fails on it


def hostile_runs(top, hostile):
    """The golden Pi and PC folders (every kind of plot: file rates, memory sizes, the
    monitor's track) with hostile text after their host names, in the Pi's Linpack build
    label and in the PC folder's name."""
    folders = []
    for name in ("pi", "pc"):
        folder = top / (name + hostile.replace("/", ""))
        shutil.copytree(os.path.join(GOLDEN_RUNS, name), folder)
        path = folder / "machine.txt"
        path.write_text("".join("host: %s%s\n" % (l[6:].rstrip("\n"), hostile)
                                if l.startswith("host: ") else l
                                for l in path.read_text().splitlines(True)))
        folders.append(str(folder))
    path = top / ("pi" + hostile) / "Linpack.txt"
    text = path.read_text()
    assert "Opt 3 32 Bit" in text
    path.write_text(text.replace("Opt 3 32 Bit", "Opt 3" + hostile + " 32 Bit"))
    return folders


def test_hostile_names_are_escaped_in_every_output_and_on_the_console(tmp_path):
    out = tmp_path / "out"
    run = report_sh(hostile_runs(tmp_path, CONTROLS) + ["-o", str(out)])
    no_traceback(run)
    assert run.returncode == 0, text(run, "stderr")
    shown = {"stdout": text(run, "stdout"), "stderr": text(run, "stderr")}
    for name in ("headline.txt", "results.csv", "results.json", "report.html"):
        shown[name] = (out / name).read_text()
    for c in ESCAPES + BIDI:
        for name, content in shown.items():
            assert c not in content, (name, "U+%04X" % ord(c))
    for name in ("stdout", "stderr", "headline.txt", "results.csv", "report.html"):
        assert SHOWN_CONTROLS in shown[name], name
    assert "\\u202e" in shown["results.json"]  # JSON's own escape
    # no warning of the drawing library (its glyph warnings printed the raw characters)
    assert "Warning" not in shown["stderr"] and "glyph" not in shown["stderr"].lower()


@pytest.mark.parametrize("hostile, drawn", [(CONTROLS, SHOWN_CONTROLS), (MATHTEXT, MATHTEXT)],
                         ids=["controls", "mathtext"])
def test_hostile_names_are_escaped_on_every_plot(tmp_path, capsys, monkeypatch, hostile, drawn):
    from matplotlib.backends import backend_agg
    seen = []  # (text, whether as mathtext) of each text the library measures or draws
    for method in ("draw_text", "get_text_width_height_descent"):
        drawing = getattr(backend_agg.RendererAgg, method)

        def record(self, *args, drawing=drawing, **kw):
            given = inspect.signature(drawing).bind(self, *args, **kw).arguments
            seen.append((given["s"], given.get("ismath", False)))
            return drawing(self, *args, **kw)
        monkeypatch.setattr(backend_agg.RendererAgg, method, record)
    assert main(hostile_runs(tmp_path, hostile) + ["-o", str(tmp_path / "out")]) == 0
    assert "could not be drawn" not in capsys.readouterr().err
    hostile_texts = [(s, math) for s, math in seen if "owned" in s]
    # the labels of every kind of plot: the headline charts, the legends of the file rates,
    # the memory plots and the monitor's track, and the track's rows
    assert len(hostile_texts) > 50
    for s, math in hostile_texts:
        assert not any(c in s for c in ESCAPES + BIDI), repr(s)
        # measured and drawn as the text outputs show it, never as mathtext
        assert drawn in s and not math, (s, math)


def test_a_chart_that_cannot_be_drawn_leaves_every_other_output(tmp_path):
    # a speed too large to lay out on an axis: matplotlib fails on it
    folder = tmp_path / "x86"
    shutil.copytree(THREE_X86, folder)
    path = folder / "Linpack.txt"
    path.write_text(path.read_text().replace("2755.00", "1.5e308"))
    out = tmp_path / "out"
    run = report_sh([str(folder), "-o", str(out)])
    no_traceback(run)
    assert run.returncode == 0, text(run, "stderr")
    (line,) = [l for l in text(run, "stderr").splitlines() if "could not be drawn" in l]
    assert line.startswith('report: the chart "linpack: MFLOPS" could not be drawn (')
    assert "Report page:" in text(run, "stdout")
    for name in OUTPUTS + ["memory.png", "strided.png"]:
        assert (out / name).stat().st_size > 0, name
    page = (out / "report.html").read_text()
    assert "The chart &quot;linpack: MFLOPS&quot; could not be drawn (" in page
    assert 'data-figure="MWIPS"' in page and 'data-figure="MFLOPS"' not in page
    assert "1.5e308" in (out / "results.csv").read_text()

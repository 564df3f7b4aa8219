"""Tests of the drive and the share the file programs measure: ./run.sh --data-dir and
--share-dir, their refusals, the arguments each file program is given, sharepacer left out
of a run that names no share, and the cached figures left out of the summary."""

import io
import os
import shutil

import pytest

from pibench_driver import options, plan, setting as settings
from pibench_driver.trees import ManifestRow
from pibench_report import compare, page, parse, runs as runs_of, tidy
from pibench_report.escaping import esc
from pibench_report.programs import PROGRAMS, file_rates

TARGETS = ["x86", "x86-64", "host"]
HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(os.path.dirname(os.path.dirname(HERE)), "report", "tests", "golden", "runs")


def test_the_folders_taken(tmp_path):
    data, share = tmp_path / "disk", tmp_path / "share"
    data.mkdir()
    share.mkdir()
    os.symlink(share, tmp_path / "link")
    os.chdir(tmp_path)
    args = options.parse(["--data-dir", "disk", "--share-dir=link"], TARGETS, TARGETS)
    assert (args.data_dir, args.share_dir) == (str(data), str(tmp_path / "link"))
    args = options.parse([], TARGETS, TARGETS)
    assert (args.data_dir, args.share_dir) == (None, None)


@pytest.mark.parametrize("option", ["--data-dir", "--share-dir"])
@pytest.mark.parametrize("make, why", [
    (None, "no such folder"),
    (lambda p: p.write_text("x"), "not a folder"),
    (lambda p: os.symlink(p.parent / "gone", p), "no such folder")])
def test_folders_refused(tmp_path, option, make, why):
    path = tmp_path / "place"
    if make:
        make(path)
    with pytest.raises(options.Refused) as refused:
        options.parse([option, str(path)], TARGETS, TARGETS)
    assert str(refused.value) == "%s %s: %s" % (option, path, why)


@pytest.mark.parametrize("option", ["--data-dir", "--share-dir"])
def test_a_folder_with_a_space_is_refused(tmp_path, option):
    # the file programs end a folder's name at its first space
    path = tmp_path / "my disk"
    path.mkdir()
    with pytest.raises(options.Refused) as refused:
        options.parse([option, str(path)], TARGETS, TARGETS)
    assert str(refused.value) == "%s %s: the file programs take a folder whose path has no " \
        "spaces" % (option, path)


def test_a_folder_that_cannot_be_written_is_refused(tmp_path):
    if os.geteuid() == 0:
        pytest.skip("root writes in any folder: no folder here refuses it")
    path = tmp_path / "ro"
    path.mkdir()
    path.chmod(0o555)
    with pytest.raises(options.Refused) as refused:
        options.parse(["--data-dir", str(path)], TARGETS, TARGETS)
    assert str(refused.value) == "--data-dir %s: cannot make files there" % path


def row(program, exe=None):
    return ManifestRow(exe=exe or program, program=program, label="L", seconds=16, files=(),
                       needs=("drive",), arithmetic=None, flags=None)


def entry(program):
    return plan.Entry("x86", "x86", row(program))


@pytest.mark.parametrize("program, data, share, arguments", [
    ("platterpacer", None, None, []), ("platterpacer", "/d", "/s", ["F", "/d"]),
    ("sharepacer", None, None, []), ("sharepacer", "/d", "/s", ["F", "/s"]),
    ("dhrystone", "/d", "/s", [])])
def test_the_arguments_of_each_program(program, data, share, arguments):
    frame = settings.Setting(root="/suite", folder=None, log=None, counts=None, watchdog=None,
                             tool=None, core=None, layout="fixed", emulated={}, note=None,
                             copies=1, allowed=[0],
                             data_folders={"platterpacer": data, "sharepacer": share})
    assert frame.arguments(entry(program)) == arguments


@pytest.mark.parametrize("program, named, share, chosen", [
    ("sharepacer", [], None, False), ("sharepacer", [], "/s", True),
    ("sharepacer", ["sharepacer"], None, True), ("sharepacer", ["dhry"], "/s", False),
    ("platterpacer", [], None, True), ("dhrystone", [], None, True)])
def test_sharepacer_runs_by_default_only_with_a_share(program, named, share, chosen):
    assert plan.chosen(row(program), named, share) == chosen
    left_out = plan.left_out(row(program), named, share)
    assert (left_out is None) == (chosen or named != [])


def summary_of(tmp_path, change):
    """The summary of a copy of the golden pi run against the run itself, the copy's
    platterpacer report changed by change(lines)."""
    first, second = tmp_path / "a" / "pi", tmp_path / "b" / "pi"
    shutil.copytree(os.path.join(GOLDEN, "pi"), first)
    shutil.copytree(os.path.join(GOLDEN, "pi"), second)
    path = second / "platterpacer.txt"
    path.write_text("".join(change(open(path).read().splitlines(True))))
    reports, problems = parse.parse_all([str(first), str(second)])
    runs = runs_of.group(reports, problems)
    baseline, why = runs_of.choose_baseline(runs, "1")
    other = next(r for r in runs if r is not baseline and r.target == baseline.target)
    return tidy.run_summary(other, baseline)


def cached_tenfold(lines):
    at = next(i for i, l in enumerate(lines) if l.strip() == "Cached") + 1
    lines[at] = "   8" + "".join(" %8.2f" % (10 * float(v)) for v in lines[at].split()[1:]) + "\n"
    return lines


def test_cached_figures_are_left_out_of_the_summary(tmp_path):
    same = summary_of(tmp_path / "same", lambda lines: lines)
    faster = summary_of(tmp_path / "cached", cached_tenfold)
    assert faster == same
    assert faster["files"][0] == pytest.approx(1.0)
    # the files' count: platterpacer's and sharepacer's headline figures less the cached two
    reports, problems = parse.parse_all([os.path.join(GOLDEN, "pi")])
    counted = [n for r in reports if r.program in ("platterpacer", "sharepacer")
               for n in parse.headline_names(r.program, [r])
               if compare.better(r.program, n) and "cached" not in n]
    assert faster["files"][1] == len(counted)
    assert not PROGRAMS["platterpacer"].summed("write cached 8 MB MB/s")
    assert PROGRAMS["platterpacer"].summed("write 8 MB MB/s")


@pytest.mark.parametrize("line, where", [
    (" Current Directory Path: {folder}", "the results folder's drive ({folder})"),
    (" Current Directory Path: {folder}/elsewhere", "{folder}/elsewhere"),
    (" Selected File Path: \n /mnt/usb/", "/mnt/usb/")])
def test_the_page_says_where_the_data_files_were_made(tmp_path, line, where):
    folder = tmp_path / "pi-20270105-040000"
    folder.mkdir()
    text = open(os.path.join(GOLDEN, "pi", "platterpacer.txt")).read()
    text = text.replace(" Current Directory Path: /tmp/wt10-scratch/arm",
                        line.format(folder=folder))
    (folder / "platterpacer.txt").write_text(text)
    reports, problems = parse.parse_all([str(folder)])
    runs_of.group(reports, problems)
    assert [file_rates.data_folder(r) for r in reports] == [where.format(folder=folder)]
    page = page_of(reports, problems)
    assert "<p>Data files made in: %s</p>" % esc("%s, %s" % (
        reports[0].run.label, where.format(folder=folder))) in page


def page_of(reports, problems):
    out = io.StringIO()
    runs = runs_of.group(reports, problems)
    page.html_to(out, reports, problems, [], ["x"], runs, None)
    return out.getvalue()

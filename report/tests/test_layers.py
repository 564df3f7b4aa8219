# The report tool is the lower floor: every one of its modules imports without the drivers
# and without matplotlib, which only a plot being drawn loads; without matplotlib the report
# says what to install, and --import, --export and the archive's text views still work.
import os
import pkgutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPORT = os.path.dirname(HERE)
FIX = os.path.join(HERE, "fixtures")


def python(code, tmp_path):
    """code run by a python3 that sees the report tool alone: not the drivers, and no
    matplotlib (a stand-in package of that name refuses to import)."""
    blocked = tmp_path / "blocked" / "matplotlib"
    blocked.mkdir(parents=True)
    (blocked / "__init__.py").write_text("raise ImportError(\"No module named 'matplotlib'\")\n")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(blocked.parent), REPORT]))
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                          text=True, cwd=str(tmp_path), timeout=120)


def test_every_module_imports_without_the_drivers_or_matplotlib(tmp_path):
    names = sorted(m.name for m in pkgutil.walk_packages(
        [os.path.join(REPORT, "pibench_report")], "pibench_report."))
    assert "pibench_report.plots" in names and "pibench_report.archive.views" in names
    run = python("import importlib, sys\n"
                 "for name in %r:\n"
                 "    if not name.endswith('__main__'):\n"
                 "        importlib.import_module(name)\n"
                 "import pibench_report.__main__\n"
                 "print(sorted({m.split('.')[0] for m in sys.modules} & "
                 "{'pibench_driver', 'matplotlib'}))\n" % names, tmp_path)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "[]\n"


def test_without_matplotlib(tmp_path):
    archive = tmp_path / "archive.sqlite"
    run = python("import sys\n"
                 "from pibench_report.__main__ import main\n"
                 "print(main([%r, '-o', 'out']))\n"
                 "print(main(['--archive', %r, '--import', %r]))\n"
                 "print(main(['--archive', %r, '--export', 'runs.csv']))\n"
                 "print(main(['--archive', %r, '--judge', %r]))\n"
                 % (os.path.join(FIX, "vm"), str(archive), os.path.join(FIX, "vm"),
                    str(archive), str(archive), os.path.join(FIX, "vm")), tmp_path)
    assert run.returncode == 0, run.stderr
    assert run.stderr.splitlines()[0] == ("report: No module named 'matplotlib': install "
                                          "python3-matplotlib (apt-get install "
                                          "python3-matplotlib)")
    assert run.stdout.splitlines()[0] == "3"  # nothing written
    assert not (tmp_path / "out").exists()
    statuses = [line for line in run.stdout.splitlines() if line.isdigit()]
    assert statuses == ["3", "0", "0", "0"]  # imported, exported, judged all the same
    assert (tmp_path / "runs.csv").read_text().startswith("run,run number,baseline,")

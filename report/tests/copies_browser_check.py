# Opens in headless Chromium the report page of a recorded folder with runs of copies
# (./run.sh --copies) and checks that the section of the copies was laid out with its table
# and that its scaling chart was drawn: the chart's dashes at the copies' number are the only
# red of the page, so the same page without copies has none. Exit 77 when there is no
# Chromium.
import contextlib
import io
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from browser_check import chromium_command, drawn_text  # noqa: E402
from test_copies import RECORD, add_copies  # noqa: E402
from pibench_report.__main__ import main as report_main  # noqa: E402

RED = (214, 39, 40)  # the chart's dashes at the number of copies
SIZE = (1400, 9000)  # tall enough for the whole page


def red_pixels(png):
    import matplotlib.image
    import numpy
    pixels = (matplotlib.image.imread(png)[:, :, :3] * 255).round().astype(int)
    return int(numpy.all(numpy.abs(pixels - RED) <= 12, axis=2).sum())


def page_of(folder, out):
    with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()):
        status = report_main([folder, "-o", out])
    if status != 0:
        raise SystemExit("FAIL: the report tool failed on %s" % folder)
    return os.path.join(out, "report.html")


def shot_of(chromium, profile, page, shot):
    cmd = chromium_command(chromium, profile) + [
        "--screenshot=" + shot, "--window-size=%d,%d" % SIZE, "file://" + page]
    run = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    if not os.path.exists(shot):
        raise SystemExit("FAIL: chromium wrote no screenshot (status %d)\n%s"
                         % (run.returncode, run.stderr[-2000:]))
    return red_pixels(shot)


def main():
    chromium = shutil.which("chromium") or ("/usr/bin/chromium" if os.path.exists(
        "/usr/bin/chromium") else None)
    if not chromium:
        print("SKIP: no chromium (Debian package chromium) to open the report page")
        return 77
    with tempfile.TemporaryDirectory() as tmp:
        plain = page_of(RECORD, os.path.join(tmp, "plain"))
        copied = os.path.join(tmp, "record")
        shutil.copytree(RECORD, copied)
        add_copies(copied)
        page = page_of(copied, os.path.join(tmp, "copies"))
        profile = os.path.join(tmp, "profile")
        without = shot_of(chromium, profile, plain, os.path.join(tmp, "plain.png"))
        drawn = shot_of(chromium, profile, page, os.path.join(tmp, "copies.png"))
        text = " ".join(drawn_text(chromium, profile, page).split())
    print("red pixels of the chart's dashes: %d on the page with copies, %d without"
          % (drawn, without))
    if without or drawn < 200:
        print("FAIL: the copies' scaling chart was not drawn (or red is drawn elsewhere)")
        return 1
    for wanted in ("Copies at once: aggregate and scaling", "1 of 2", "copy 2: it hung"):
        if wanted not in text:
            print("FAIL: the page as drawn lacks %r" % wanted)
            return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())

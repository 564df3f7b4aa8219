# Opens the report page of the fixtures in headless Chromium, keeps the screenshot as an
# artefact and checks that the page and its plots were drawn. Exit 77 when there is no Chromium.
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from pibench_report.__main__ import main as report_main  # noqa: E402


def look(png):
    """Size, distinct colours (in a sample of pixels) and the pixels near the first two plot
    colours of matplotlib's cycle (tab:blue, tab:orange), which only drawn plots have."""
    import matplotlib.image
    import numpy
    pixels = (matplotlib.image.imread(png)[:, :, :3] * 255).round().astype(int)
    colours = len({tuple(p) for p in pixels.reshape(-1, 3)[::7]})
    near = [int(numpy.all(numpy.abs(pixels - rgb) <= 12, axis=2).sum())
            for rgb in ((31, 119, 180), (255, 127, 14))]
    return pixels.shape, colours, near


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--artefacts", required=True, help="folder for the screenshot")
    args = ap.parse_args()
    chromium = shutil.which("chromium") or ("/usr/bin/chromium" if os.path.exists(
        "/usr/bin/chromium") else None)
    if not chromium:
        print("SKIP: no chromium (Debian package chromium) to open the report page")
        return 77
    os.makedirs(args.artefacts, exist_ok=True)
    shot = os.path.join(args.artefacts, "report.png")
    if os.path.exists(shot):
        os.remove(shot)
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "report")
        fixtures = os.path.join(HERE, "fixtures")
        if report_main([os.path.join(fixtures, "vm"), os.path.join(fixtures, "pi"),
                        "-o", out]) != 0:
            print("FAIL: the report tool failed on the fixtures")
            return 1
        shutil.copy(os.path.join(out, "report.html"), os.path.join(args.artefacts,
                                                                   "report.html"))
        cmd = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--user-data-dir=" + os.path.join(tmp, "profile"),
               "--screenshot=" + shot, "--window-size=1280,2000"]
        if os.geteuid() == 0:
            cmd.append("--no-sandbox")
        cmd.append("file://" + os.path.join(out, "report.html"))
        run = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
        if not os.path.exists(shot):
            print("FAIL: chromium wrote no screenshot (status %d)\n%s" % (run.returncode,
                                                                        run.stderr[-2000:]))
            return 1
    shape, colours, near = look(shot)
    print("screenshot %s: %dx%d pixels, %d distinct colours in a sample, %d and %d pixels "
          "of the first two plot colours" % (shot, shape[1], shape[0], colours, *near))
    # a blank page has a handful of colours; a page of tables without plots has none of the
    # plot colours (checked: 0 and 0)
    if shape[:2] != (2000, 1280) or colours < 50:
        print("FAIL: the screenshot is blank")
        return 1
    if min(near) < 500:
        print("FAIL: the screenshot shows no drawn plots")
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())

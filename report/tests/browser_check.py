# Opens the report page of the three runs of the fixtures (native x86, armv6 and armv7 under
# qemu) in headless Chromium, keeps the screenshot as an artefact and checks that the page,
# its plots in the three runs' colours and the three runs' labels were drawn; then the page
# of the golden PC-against-Pi results, where Chromium must have drawn a chart for every
# headline figure and the busy machine's figures carry their mark. Exit 77 when there is no
# Chromium.
import argparse
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from pibench_report.__main__ import main as report_main  # noqa: E402


RUN_COLOURS = ((31, 119, 180), (255, 127, 14), (44, 160, 44))  # runs 1 to 3
LABELS = ["vm 2026-12-30 x86 (baseline)", "vm 2026-12-30 armv6 emulated",
          "vm 2026-12-30 armv7 emulated"]


def look(png):
    """Size, distinct colours (in a sample of pixels) and the pixels near each of the three
    runs' colours, which only drawn plots and the runs' swatches have."""
    import matplotlib.image
    import numpy
    pixels = (matplotlib.image.imread(png)[:, :, :3] * 255).round().astype(int)
    colours = len({tuple(p) for p in pixels.reshape(-1, 3)[::7]})
    near = [int(numpy.all(numpy.abs(pixels - rgb) <= 12, axis=2).sum()) for rgb in RUN_COLOURS]
    return pixels.shape, colours, near


def chromium_command(chromium, profile):
    cmd = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update",
           "--disable-sync", "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        cmd.append("--no-sandbox")
    return cmd


def drawn_text(chromium, profile, page):
    """The text of the page as Chromium laid it out (its DOM after loading)."""
    run = subprocess.run(chromium_command(chromium, profile) + ["--dump-dom", "file://" + page],
                         capture_output=True, text=True, timeout=120)
    return re.sub(r"<[^>]*>", " ", html.unescape(run.stdout))


# run in the page once it has loaded: the charts Chromium decoded and drew, and the cells
# marked busy, written into an attribute of the body for --dump-dom
PROBE = """<script>
window.addEventListener("load", function () {
  var drawn = [], cells = [];
  document.querySelectorAll("img.chart").forEach(function (img) {
    if (img.complete && img.naturalWidth > 100 && img.naturalHeight > 50)
      drawn.push(img.dataset.program + "|" + img.dataset.figure);
  });
  document.querySelectorAll("td.busy").forEach(function (td) { cells.push(td.textContent); });
  document.body.setAttribute("data-probe", JSON.stringify({charts: drawn, busy: cells}));
});
</script>"""


def probe(chromium, profile, page):
    """What the probe found in the page as Chromium loaded it, or None."""
    run = subprocess.run(chromium_command(chromium, profile) +
                         ["--virtual-time-budget=10000", "--dump-dom", "file://" + page],
                         capture_output=True, text=True, timeout=120)
    m = re.search(r'data-probe="([^"]*)"', run.stdout)
    return json.loads(html.unescape(m.group(1))) if m else None


def check_golden_page(chromium, tmp):
    """The golden PC-against-Pi page: a chart drawn for each headline figure the JSON names
    (those with a direction), and the PC's dhry figures, measured on a busy machine, marked
    in their cells. Returns what failed, or ""."""
    out = os.path.join(tmp, "golden")
    runs_dir = os.path.join(HERE, "golden", "runs")
    if report_main([os.path.join(runs_dir, r) for r in ("pc", "pi", "pi64")] + ["-o", out]) != 0:
        return "the report tool failed on the golden results"
    with open(os.path.join(out, "results.json"), encoding="utf-8") as f:
        data = json.load(f)
    wanted = {"%s|%s" % (r["program"], name) for r in data["reports"]
              for name, fig in r["headline figures"].items()
              if fig["direction"] and r["values"].get(name) is not None}
    page = os.path.join(out, "report.html")
    with open(page, encoding="utf-8") as f:
        text = f.read()
    probed = os.path.join(out, "probed.html")
    with open(probed, "w", encoding="utf-8") as f:
        f.write(text.replace("</body>", PROBE + "</body>"))
    found = probe(chromium, os.path.join(tmp, "profile2"), probed)
    if found is None:
        return "the probe of the golden page did not run"
    missing = sorted(wanted - set(found["charts"]))
    print("golden page: %d charts drawn, %d headline figures; busy cells %s"
          % (len(found["charts"]), len(wanted), found["busy"]))
    if missing or len(found["charts"]) != len(wanted):
        return "charts not drawn for %s (drawn: %d of %d)" % (missing, len(found["charts"]),
                                                              len(wanted))
    figures = [c for c in found["busy"] if c.endswith("!")]
    if sorted(figures) != ["13784.58!", "24219504!"]:
        return "the busy dhry figures' cells lack their mark: %s" % found["busy"]
    return ""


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
        three = os.path.join(HERE, "fixtures", "three")
        if report_main([os.path.join(three, t) for t in ("x86", "armv6", "armv7")] +
                       ["-o", out]) != 0:
            print("FAIL: the report tool failed on the fixtures")
            return 1
        page = os.path.join(out, "report.html")
        shutil.copy(page, os.path.join(args.artefacts, "report.html"))
        profile = os.path.join(tmp, "profile")
        cmd = chromium_command(chromium, profile) + ["--screenshot=" + shot,
                                                     "--window-size=1280,2000", "file://" + page]
        run = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
        if not os.path.exists(shot):
            print("FAIL: chromium wrote no screenshot (status %d)\n%s" % (run.returncode,
                                                                        run.stderr[-2000:]))
            return 1
        text = " ".join(drawn_text(chromium, profile, page).split())
        failed = check_golden_page(chromium, tmp)
    if failed:
        print("FAIL: " + failed)
        return 1
    shape, colours, near = look(shot)
    print("screenshot %s: %dx%d pixels, %d distinct colours in a sample, %d, %d and %d pixels "
          "of the three runs' colours" % (shot, shape[1], shape[0], colours, *near))
    # a blank page has a handful of colours; a page of tables without plots has only the
    # runs' three small swatches in their colours (checked: 252 pixels each)
    if shape[:2] != (2000, 1280) or colours < 50:
        print("FAIL: the screenshot is blank")
        return 1
    if min(near) < 2000:
        print("FAIL: the screenshot shows no plots drawn in each of the three runs' colours")
        return 1
    missing = [label for label in LABELS if label not in text]
    if missing:
        print("FAIL: the page as drawn lacks the runs' labels %s" % missing)
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())

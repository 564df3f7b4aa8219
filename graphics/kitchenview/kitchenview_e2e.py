"""End-to-end tests of kitchenview, each on a private Xvfb display: the heading and results
row of a normal run, appending a row with NoHeading and NoEnd, one test with T (its frame
captured to a PNG kept under the artefacts folder), reliability mode, a missing image, a
results file that cannot be opened, and window sizes drawn or refused against the screen and
the GL's limit. Without Xvfb a case is skipped (exit status 77)."""

import contextlib
import os
import re
import shutil
import subprocess
import sys
import time

import harness
import xvfb
from harness import Failure, check, check_equal, match_lines, numbers

HASHES69 = " " + "#" * 69
HASHES42 = " " + "#" * 42
HEADING = [" Window Size  Coloured Objects  Textured Objects  WireFrm  Texture",
           "    Pixels        Few      All      Few      All  Kitchen  Kitchen",
           "  Wide  High      FPS      FPS      FPS      FPS      FPS      FPS"]
TITLES = [" Few Objects, No Textures,", " All Objects, No Textures,",
          " Few Objects, With Textures,", " All Objects, With Textures,",
          " WireFrame Kitchen,", " Tiled Kitchen,"]
IMAGES = ["opengl.bmp", "linux.bmp", "linuxc.bmp", "screen.bmp", "rock.bmp", "tile1.bmp",
          "tile4.bmp", "tile3.bmp", "tile5.bmp", "grass.bmp"]
# Fewest distinct colours a captured frame must show: the wire-frame kitchen is lines on
# black, every other test fills the window with lit and textured surfaces.
MIN_COLOURS = [200, 200, 200, 200, 8, 200]


def add_options(parser):
    parser.add_argument("--images", required=True, help="folder holding the ten BMP files")
    parser.add_argument("--artefacts", required=True, help="folder for the frame captures")


def skip(reason):
    print(f"SKIP kitchenview: {reason}")
    sys.exit(xvfb.SKIPPED)


# ---- A private X server -----------------------------------------------------------------

@contextlib.contextmanager
def private_display(width=1280, height=1024):
    """A private Xvfb (tests/xvfb.py) for the case, stopped at its end, whatever happened.
    The program draws through GLX, which it checks itself: the server is asked for no EGL.
    No Xvfb skips the case; one that does not start fails it."""
    server = xvfb.PrivateXvfb(width, height, probe="none")
    try:
        try:
            server.start()
        except xvfb.NoXvfb as reason:
            skip(f"{reason}; the program needs a display")
        except xvfb.Unavailable as reason:
            raise Failure(str(reason)) from None
        yield server
    finally:
        server.stop()


def start(o, x, cwd, args, stdin=b"", clocked=False):
    """Starts the program on the X server; returns the process with its input written.
    clocked: a run whose tests end on the clock, made at harness.CLOCKED_RUN_NICENESS."""
    proc = subprocess.Popen(o.program.prefix + [o.program.exe] + list(args), cwd=cwd,
                            env=x.env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE,
                            preexec_fn=harness.at_clocked_run_niceness if clocked else None)
    try:
        proc.stdin.write(stdin)
        proc.stdin.close()
    except BrokenPipeError:
        pass  # it ended before reading its input: its output and status tell the case
    proc.stdin = None
    return proc


def finish(proc, timeout):
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        raise Failure(f"still running after {timeout} s")
    return harness.Result(proc.returncode, out.decode("latin-1"), err.decode("latin-1"))


def run(o, x, cwd, args, stdin=b"", timeout=300, clocked=False):
    return finish(start(o, x, cwd, args, stdin, clocked), timeout)


def check_status(result):
    check(result.rc == 0, f"exit status {result.rc}, standard error {result.err[-600:]!r}")


def scratch_with_images(o, leave_out=()):
    scratch = harness.Scratch("kitchenview")
    for name in IMAGES:
        if name not in leave_out:
            shutil.copy(os.path.join(o.images, name), scratch.path)
    return scratch


# ---- Expected text ----------------------------------------------------------------------

def split_heading(o, out, report):
    """Checks the system description at the start of the console and the results file, and
    returns what follows it in each."""
    head, cpu_block, console_rest = harness.split_console_details(out, "console", HASHES69 + "\n")
    check_equal(head, "", "console before the system description")
    version = open("/proc/version", "rb").read(1024).decode("latin-1")
    start = HASHES69 + "\n\n\nFrom File /proc/cpuinfo\n" + cpu_block + "\n\nFrom File /proc/version\n"
    check(report.startswith(start + version + "\n"),
          f"results file starts {report[:len(start) + 40]!r}")
    return console_rest, report[len(start) + len(version) + 1:]


def row_pattern(wide, high):
    return "%6d%6d" % (wide, high) + " %8.1f" * 6


def check_row(line, wide, high):
    values = numbers(row_pattern(wide, high), line)
    check(len(values) == 6, f"six frame rates in {line!r}")


# ---- Cases ------------------------------------------------------------------------------

def case_report(o):
    with private_display() as x, scratch_with_images(o) as scratch:
        result = run(o, x, scratch.path, ["S", "1", "W", "320", "H", "240"])
        check_status(result)
        report = scratch.file("kitchenview.txt")
        console, rest = split_heading(o, result.out, report)
        row = row_pattern(320, 240)
        lines = match_lines(console, [
            HASHES42, f" GLUT OpenGL Benchmark {o.label}, %date", "",
            "          Running Time Approximately 1 Seconds Each Test", ""] + HEADING + ["",
            row, "", ""], "console")
        lines_file = match_lines(rest, [
            HASHES69, "", f" GLUT OpenGL Benchmark {o.label}, %date", "",
            "          Running Time Approximately 1 Seconds Each Test", ""] + HEADING + ["",
            row, "", "                   End at %date", "", "", ""], "results file")
        check_equal(lines_file[-6], lines[-3], "the same row on the console and in the file")
        check_equal(scratch.listing(), sorted(IMAGES + ["kitchenview.txt"]), "files in the folder")


def case_table(o):
    """NoHeading and NoEnd append one row and its line end to an existing table."""
    with private_display() as x, scratch_with_images(o) as scratch:
        before = "earlier table\n   320   240    100.0    100.0    100.0    100.0    100.0    100.0\n"
        with open(os.path.join(scratch.path, "kitchenview.txt"), "w") as f:
            f.write(before)
        result = run(o, x, scratch.path, ["NoHeading", "NoEnd", "S", "1", "W", "200", "H", "150"])
        check_status(result)
        lines = match_lines(result.out, [row_pattern(200, 150) + " ", ""], "console")
        report = scratch.file("kitchenview.txt")
        check(report.startswith(before), "the earlier table is kept")
        match_lines(report[len(before):], [row_pattern(200, 150), ""], "appended text")
        check_equal(report[len(before):], lines[0][0][:-1] + "\n", "the appended row")


def window_title(x):
    """Id and name of the program's window, or None while there is none."""
    listing = subprocess.run(["xwininfo", "-root", "-children"], env=x.env(),
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
    for line in listing.split("\n"):
        m = re.match(r'\s*(0x[0-9a-f]+) "(.*)": ', line)
        if m and "OpenGL Benchmark" in m.group(2):
            return m.group(1), m.group(2)
    return None


def capture(x, window, png):
    """The window's picture as a PNG: returns its number of distinct colours, or None and
    xwd's complaint when the window went away first (its test ended)."""
    xwd = png[:-4] + ".xwd"
    grab = subprocess.run(["xwd", "-silent", "-id", window, "-out", xwd], env=x.env(),
                          stderr=subprocess.PIPE)
    if grab.returncode != 0:
        if os.path.exists(xwd):
            os.remove(xwd)
        return None, grab.stderr.decode("latin-1").strip() or f"xwd status {grab.returncode}"
    subprocess.run(["convert", xwd, png], check=True)
    os.remove(xwd)
    return int(subprocess.run(["identify", "-format", "%k", png], check=True,
                              stdout=subprocess.PIPE).stdout), ""


# Runs of a single test, at most, until its frame is captured: the capture has the test's two
# seconds of measuring, which a busy machine can take up with starting the tools.
FRAME_ATTEMPTS = 3


def frame_run(o, x, folder, value, title, png):
    """One run of T value: returns its result, the window title seen while the test ran (or
    None), and the frame's colours (or None, with why there is none)."""
    # two seconds of measuring leave time to capture the frame on a busy machine
    proc = start(o, x, folder, ["T", value, "S", "2", "W", "320", "H", "240"])
    colours, seen, why = None, None, "no window titled for the test was seen"
    try:
        deadline = time.time() + 120
        while colours is None and proc.poll() is None and time.time() < deadline:
            found = window_title(x)
            # the title names the test from the end of its calibration on
            if found and found[1].startswith(" OpenGL Benchmark -" + title):
                seen = found[1]
                colours, why = capture(x, found[0], png)
            else:
                time.sleep(0.02)
    finally:
        result = finish(proc, 120)
    return result, seen, colours, why


def case_frame(o, test):
    """T on its own: the single-test lines, and the test's frame captured while it runs. A
    run whose test ended before its frame could be taken is checked like the others and
    run again."""
    for tool in ("xwininfo", "xwd", "convert", "identify"):
        if shutil.which(tool) is None:
            skip(f"{tool} is not installed (packages x11-utils, x11-apps, imagemagick)")
    os.makedirs(o.artefacts, exist_ok=True)
    png = os.path.join(o.artefacts, f"test{test}.png")
    if os.path.exists(png):
        os.remove(png)
    value = {1: "0", 6: "7"}.get(test, str(test))  # T 0 runs test 1, T 7 runs test 6
    title = TITLES[test - 1]
    line = "   320   240 " + title + " %d FPS, 2 seconds"
    for attempt in range(1, FRAME_ATTEMPTS + 1):
        with private_display() as x, scratch_with_images(o) as scratch:
            result, seen, colours, why = frame_run(o, x, scratch.path, value, title, png)
            check_status(result)
            if seen is not None:
                check(seen.startswith(f" OpenGL Benchmark -{title} 320 x 240, "), f"title {seen!r}")
            console, rest = split_heading(o, result.out, scratch.file("kitchenview.txt"))
            match_lines(console, [HASHES42, f" GLUT OpenGL Benchmark {o.label}, %date", "",
                                  line, "", ""], "console")
            match_lines(rest, [HASHES69, "", f" OpenGL Benchmark {o.label}, %date", "", line,
                               "", "                   End at %date", "", "", ""],
                        "results file")
        if colours is not None:
            break
        print(f"run {attempt}: no frame of test {test} captured ({why})")
    check(colours is not None,
          f"no frame of test {test} captured in {FRAME_ATTEMPTS} runs: {why}")
    check(colours >= MIN_COLOURS[test - 1],
          f"frame of test {test} shows only {colours} colours ({png})")
    print(f"frame of test {test}: {colours} colours, {png}")


def case_reliability(o):
    """M 1: test 4 twice for 30 seconds, one pass line each, after the reliability heading."""
    with private_display() as x, scratch_with_images(o) as scratch:
        result = run(o, x, scratch.path, ["M", "1", "S", "2", "W", "160", "H", "120"],
                     clocked=True)
        check_status(result)
        console, rest = split_heading(o, result.out, scratch.file("kitchenview.txt"))
        title = TITLES[3]
        display = f" Display 160 x 120 {title} Test for 1 minutes"
        passes = f" Test 4 {title} %d seconds, %d FPS"
        lines = match_lines(console, [
            HASHES42, f" GLUT OpenGL Reliability Test {o.label}, %date", "", display, "",
            passes, passes, "", "", ""], "console")
        match_lines(rest, [
            HASHES69, "", f" OpenGL Reliability Test {o.label}, %date", "", display, "",
            passes, passes, "", "", "                   End at %date", "", "", ""],
            "results file")
        for group in (lines[5], lines[6]):
            check(numbers(passes, group[0])[0] >= 30, f"a pass of 30 seconds: {group[0]!r}")


def case_missing_image(o):
    """Without grass.bmp the run stops at start-up, before any test, keeping what it wrote."""
    with private_display() as x, scratch_with_images(o, leave_out=["grass.bmp"]) as scratch:
        result = run(o, x, scratch.path, ["S", "1", "W", "160", "H", "120"], stdin=b"\n",
                     timeout=120)
        check_status(result)
        console, rest = split_heading(o, result.out, scratch.file("kitchenview.txt"))
        tail = "   160   120\n Cannot open grass.bmp file \n\n Press Enter\n"
        check(console.endswith(tail), f"console ends {console[-120:]!r}")
        check(rest.endswith(HEADING[2] + "\n\n   160   120"), f"results file ends {rest[-120:]!r}")


def case_open_failure(o):
    with private_display() as x, harness.Scratch("kitchenview") as scratch:
        os.mkdir(os.path.join(scratch.path, "kitchenview.txt"))
        result = run(o, x, scratch.path, ["S", "1"], stdin=b"\n", timeout=120)
        check_equal(result.rc, harness.FILE_FAILURE_STATUS, "exit status")
        check_equal(result.out, "Cannot open results file \n\n%s\n Press Enter\n"
                    % harness.open_failure_line("kitchenview.txt"), "console")
        check_equal(os.listdir(os.path.join(scratch.path, "kitchenview.txt")), [],
                    "nothing written")


# ---- Window sizes -------------------------------------------------------------------------

SMALL_SCREEN = (320, 240)
# Window sizes on the small screen: the options, and the size the row names or None where
# the size is refused as larger than the screen.
WINDOW_SIZES = [
    (["W", "200", "H", "150"], (200, 150)),
    (["W", "320", "H", "240"], (320, 240)),       # the whole screen
    ([], (320, 240)),                             # the default, the screen's size
    (["W", "0", "H", "0"], (320, 240)),           # values below 1 are passed over
    (["W", "-5", "H", "100"], (320, 100)),
    (["W", "321", "H", "240"], None),             # one pixel wider than the screen
    (["W", "320", "H", "241"], None),             # one pixel higher
    (["W", "32767", "H", "32767"], None),
    (["W", "2147483647", "H", "2147483647"], None),
    (["W", "2147483647", "H", "100"], None),
    (["W", "65856", "H", "100"], None),           # 320 in the 16 bits of an X window size
    (["W", "99999999999", "H", "100"], None),     # beyond int: the largest int
]
EARLIER = "earlier rows\n"
GL_REFUSAL = " Window %d x %d refused: larger than OpenGL draws here, %d x %d"


def asked_size(args, screen):
    """The window size a command line asks for, as the program takes it."""
    wide, high = screen
    for option, value in zip(args[0::2], args[1::2]):
        number = max(min(int(value), 2**31 - 1), -2**31)
        if number >= 1:
            if option == "W":
                wide = number
            else:
                high = number
    return wide, high


def window_run(o, x, args):
    """One quick run of test 1 with NoHeading and NoEnd after an earlier table; returns its
    result and the text it added to kitchenview.txt (None when it changed the earlier text)."""
    with scratch_with_images(o) as scratch:
        path = os.path.join(scratch.path, "kitchenview.txt")
        with open(path, "w") as f:
            f.write(EARLIER)
        result = run(o, x, scratch.path, args + ["T", "1", "S", "1", "NoHeading", "NoEnd"],
                     timeout=120)
        check(result.rc >= 0, f"{args}: ended by signal {-result.rc}")
        report = scratch.file("kitchenview.txt")
        check_equal(scratch.listing(), sorted(IMAGES + ["kitchenview.txt"]),
                    f"{args}: files in the folder")
    return result, report[len(EARLIER):] if report.startswith(EARLIER) else None


def check_drawn(o, x, args, wide, high):
    """The run is accepted and its row names wide x high, on the console and in the file."""
    result, added = window_run(o, x, args)
    check(result.rc == 0, f"{args}: exit status {result.rc}, console {result.out[-300:]!r}")
    line = "%6d%6d " % (wide, high) + TITLES[0] + " %d FPS, 1 seconds"
    match_lines(result.out, [line + " ", ""], f"{args}: console")
    check(added is not None, f"{args}: the earlier rows were changed")
    match_lines(added, [line, ""], f"{args}: the row added to the file")


def check_refused(o, x, args, message):
    """The run stops with the message and status 1, and leaves the results file alone."""
    result, added = window_run(o, x, args)
    check_equal(result.rc, 1, f"{args}: exit status")
    check_equal(result.out, message + "\n", f"{args}: console")
    check_equal(added, "", f"{args}: the results file after the refusal")


def case_window_sizes(o):
    """Each size of the table drawn with a row naming it, or refused as larger than the
    screen; none ends the program by a signal."""
    with private_display(*SMALL_SCREEN) as x:
        for args, drawn in WINDOW_SIZES:
            if drawn:
                check_drawn(o, x, args, *drawn)
            else:
                wide, high = asked_size(args, SMALL_SCREEN)
                check_refused(o, x, args, " Window %d x %d refused: larger than the screen, "
                              "%d x %d" % (wide, high, *SMALL_SCREEN))


def case_window_gl_limit(o):
    """On a screen wider than OpenGL draws (16448 pixels for Mesa's 16384), the default size
    is refused naming the GL's limit; a window of the limit's width is drawn, one a pixel
    wider refused."""
    screen = (16448, 32)
    with private_display(*screen) as x:
        result, added = window_run(o, x, [])
        check_equal(result.rc, 1, "the screen's size: exit status")
        limit = numbers(GL_REFUSAL, result.out.rstrip("\n"))
        check_equal(limit[:2], list(screen), "the size refused")
        check(limit[2] < screen[0] and limit[3] >= screen[1],
              f"the limit {limit[2]} x {limit[3]} does not refuse {screen[0]} x {screen[1]}")
        check_equal(added, "", "the results file after the refusal")
        check_drawn(o, x, ["W", str(limit[2])], limit[2], screen[1])
        wider = limit[2] + 1
        check_refused(o, x, ["W", str(wider)], GL_REFUSAL % (wider, screen[1], *limit[2:]))


CASES = {"report": case_report, "table": case_table, "reliability": case_reliability,
         "missing_image": case_missing_image, "open_failure": case_open_failure,
         "window_sizes": case_window_sizes, "window_gl_limit": case_window_gl_limit}
for n in range(1, 7):
    CASES[f"frame{n}"] = lambda o, n=n: case_frame(o, n)

if __name__ == "__main__":
    harness.main(CASES, add_options)

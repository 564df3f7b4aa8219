"""End-to-end tests of cubeflight, each on a private Xvfb of its own: a full normal run (the
console, the report with its 4 x 4 table and screen line, appending, and a captured frame
of each drawing style on the element at the top left of the screen), a reliability run,
the texture-file failures, no display at all, the results-file failure, and surface sizes
drawn or refused against the display manager's and the GL's limits.

Frame captures are kept as PNG files in the --artefacts folder."""

import collections
import contextlib
import os
import pty
import select
import shutil
import subprocess
import tempfile
import time
import tty

import harness
import xvfb
from harness import check, check_equal, match_lines, numbers

TEXTURES = ["opengl.raw", "benchmk.raw", "raspi.raw"]
TEXTURE_BYTES = 128 * 128 * 3
STYLES = ["wireframe", "shaded", "shaded-tunnel", "textured"]  # the columns, in test order
BACKGROUND = (179, 255, 255)  # the scene's clear colour (0.7, 1.0, 1.0)

TEST_LINE = " Test %2d  %6.2f seconds, %6.2f FPS"
RUN_TIME = " Run Time %6.2f seconds,   %date"
FPS_HEADING = "           --------- Frames Per Second --------"
ROW_LABELS = ["    900+", "   9000+", "  18000+", "  36000+"]
ROW = "    %7.2f  %7.2f  %7.2f  %7.2f"
HEADING = ["", "##############################################", "",
           " Raspberry Pi OpenGL ES Benchmark 1.2, %date", ""]
CLOSING = ["A new results file, Cubeflight.txt,  will have been created in the same",
           "directory as the .BIN files, if one did not already exist.", "",
           "Type additional information to include in Cubeflight.txt - Press Enter", ""]
INIT_CHECKS = ["eglGetDisplay gave no display", "eglInitialize failed",
               "eglChooseConfig found no config", "eglCreateContext failed",
               "graphics_get_display_size failed", "eglCreateWindowSurface failed",
               "eglMakeCurrent failed"]


def add_options(parser):
    parser.add_argument("--textures", required=True, help="folder of the built texture files")
    parser.add_argument("--artefacts", required=True, help="folder for the frame captures")
    parser.add_argument("--videocore", action="store_true",
                        help="the build draws through the VideoCore library, not on X")


@contextlib.contextmanager
def private_display(o, width, height):
    """A private Xvfb for the case, stopped at its end, or a skip saying why there is none."""
    if o.videocore:
        xvfb.skip("this build draws through the VideoCore library, not on X")
    server = xvfb.PrivateXvfb(width, height, probe="egl")
    try:
        try:
            server.start()
        except xvfb.Unavailable as reason:
            xvfb.skip(reason)
        yield server
    finally:
        server.stop()


def put_textures(o, folder):
    for name in TEXTURES:
        shutil.copy(os.path.join(o.textures, name), folder)


# ---- Running with frame captures ----------------------------------------------------------

class Capture:
    """One frame of the whole screen: its PNG file and its RGB pixels."""

    def __init__(self, png, width, height, pixels):
        self.png, self.width, self.height, self.pixels = png, width, height, pixels

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i:i + 3])


def capture(display, png):
    """Takes the screen of the display into png and returns it."""
    shot = subprocess.run(["xwd", "-root", "-silent", "-display", display],
                          stdout=subprocess.PIPE, check=True, timeout=60).stdout
    subprocess.run(["convert", "xwd:-", "png:" + png], input=shot, check=True, timeout=60)
    size = subprocess.run(["convert", "xwd:-", "-format", "%w %h", "info:"], input=shot,
                          stdout=subprocess.PIPE, check=True, timeout=60).stdout.split()
    rgb = subprocess.run(["convert", "xwd:-", "-depth", "8", "rgb:-"], input=shot,
                         stdout=subprocess.PIPE, check=True, timeout=60).stdout
    width, height = int(size[0]), int(size[1])
    check_equal(len(rgb), width * height * 3, "bytes of the capture")
    return Capture(png, width, height, rgb)


def run_drawing(o, server, cwd, args, stdin, shots=(), timeout=900, stop_after_shots=False,
                clocked=False):
    """Runs cubeflight on the server (None: with no display at all), its console a terminal
    so that each line shows as it is written. shots: (line, delay, png): capture the screen
    into png delay seconds after the console line that begins with line; stop_after_shots:
    end the program (SIGTERM) once every shot is taken; clocked: a whole run, whose tests end
    on the clock, made at harness.CLOCKED_RUN_NICENESS. Returns the run's Result and
    {png: Capture}."""
    master, slave = pty.openpty()
    tty.setraw(slave)  # the lines as written, without carriage returns
    err = tempfile.TemporaryFile()
    env = server.env() if server else {k: v for k, v in os.environ.items()
                                       if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["LP_NUM_THREADS"] = "1"  # llvmpipe: one drawing thread is plenty for the tests
    proc = subprocess.Popen(o.program.prefix + [o.program.exe] + list(args), cwd=cwd,
                            stdin=subprocess.PIPE, stdout=slave, stderr=err, env=env,
                            preexec_fn=harness.at_clocked_run_niceness if clocked else None)
    os.close(slave)
    try:
        proc.stdin.write(stdin or b"")
        proc.stdin.close()
    except BrokenPipeError:
        pass  # it ended before reading its input: its output and status tell the case

    out, due, taken = b"", [], {}
    pending = list(shots)
    deadline = time.monotonic() + timeout
    try:
        while True:
            now = time.monotonic()
            check(now < deadline, f"cubeflight still running after {timeout} s")
            wait = min([at for at, _ in due] + [now + 0.5]) - now
            ready, _, _ = select.select([master], [], [], max(wait, 0))
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # the terminal closes when the program ends
                    chunk = b""
                if not chunk:
                    break
                out += chunk
                lines = out.decode("latin-1").split("\n")[:-1]
                for line, delay, png in list(pending):
                    if any(seen.startswith(line) for seen in lines):
                        due.append((time.monotonic() + delay, png))
                        pending.remove((line, delay, png))
            for at, png in list(due):
                if time.monotonic() >= at and proc.poll() is None:
                    taken[png] = capture(server.display, png)
                    due.remove((at, png))
            if stop_after_shots and shots and len(taken) == len(shots) and proc.poll() is None:
                proc.terminate()
        proc.wait(timeout=60)
    finally:
        os.close(master)
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    err.seek(0)
    result = harness.Result(proc.returncode, out.decode("latin-1"), err.read().decode("latin-1"))
    err.close()
    check_equal(sorted(taken), sorted(png for _, _, png in shots), "frames captured")
    return result, taken


# ---- Checks -------------------------------------------------------------------------------

def check_frame(shot, width, height, style):
    """The element covers width x height at the top left of the screen and nothing else of
    the screen is drawn; inside it, the scene over its clear colour, not blank."""
    what = f"frame of the {style} style ({shot.png})"
    inside, rows = min(width, shot.width), min(height, shot.height)
    counts, outside = collections.Counter(), 0
    for y in range(shot.height):
        row = shot.pixels[3 * y * shot.width:3 * (y + 1) * shot.width]
        if y < height:
            scene = row[:3 * inside]
            counts.update(zip(scene[0::3], scene[1::3], scene[2::3]))
            row = row[3 * inside:]
        outside += len(row) - row.count(0)
    check_equal(outside, 0, f"{what}: bytes drawn outside the {width} x {height} element")

    area = inside * rows
    clear = sum(n for colour, n in counts.items()
                if all(abs(a - b) <= 2 for a, b in zip(colour, BACKGROUND)))
    check(clear >= area // 10, f"{what}: only {clear} of {area} pixels of the clear colour")
    drawn = area - clear
    least = {"wireframe": 0.001, "shaded": 0.005}.get(style, 0.05)  # tunnel styles: 5 %
    check(drawn >= least * area,
          f"{what}: only {drawn} of {area} pixels differ from the clear colour")
    check(len(counts) >= 8, f"{what}: only {len(counts)} colours")
    # the element's last column and row belong to the scene
    check(any(shot.pixel(inside - 1, y) != (0, 0, 0) for y in range(rows)),
          f"{what}: column {inside - 1} not drawn")
    check(any(shot.pixel(x, rows - 1) != (0, 0, 0) for x in range(inside)),
          f"{what}: row {rows - 1} not drawn")


def table_lines(reliability):
    """The table's heading and its row labels."""
    if reliability:
        return " Triangles            All Textured", [ROW_LABELS[3]] * 4
    return " Triangles WireFrame   Shaded  Shaded+ Textured", ROW_LABELS


def check_console(out, reliability, seconds, wide, high):
    """The console of a whole run; returns the table's rows and the date of the run time."""
    table_heading, labels = table_lines(reliability)
    patterns = []
    if reliability:
        patterns += [f" Reliability Mode 16 Tests of {seconds} Seconds", ""]
    patterns += [" Start Time %date", "", "%+" + TEST_LINE, RUN_TIME, "", FPS_HEADING,
                 table_heading, ""] + [label + ROW for label in labels] + [
                 "", f"      Screen Pixels {wide} Wide {high} High", ""] + CLOSING
    groups = match_lines(out, patterns, "console")
    first = 2 if reliability else 0
    tests = [numbers(TEST_LINE, line) for line in groups[first + 2]]
    check_equal([t[0] for t in tests], list(range(1, 17)), "test numbers")
    for number, secs, fps in tests:
        check(secs >= seconds, f"test {number} lasted {secs} s, less than {seconds}")
        check(fps > 0, f"test {number}: {fps} FPS")
    run_time = numbers(RUN_TIME, groups[first + 3][0])[0]
    check(abs(run_time - sum(t[1] for t in tests)) <= 0.01 * 17,
          f"run time {run_time} is not the sum of the tests' times")
    table = [numbers(label + ROW, groups[first + 8 + r][0]) for r, label in enumerate(labels)]
    flat = ["%.2f" % v for row in table for v in row]
    check_equal(flat, ["%.2f" % t[2] for t in tests], "table: test 4r + c in row r, column c")
    date = groups[first + 3][0][-24:]
    return table, date


def check_report(report, reliability, seconds, wide, high, table, end_date, entry):
    """One report appended to Cubeflight.txt, with its system description and entry."""
    heading = " SYSTEM INFORMATION\n\nFrom File /proc/cpuinfo\n"
    start = report.find(heading)
    check(start >= 0, "report: no SYSTEM INFORMATION block")
    table_heading, labels = table_lines(reliability)
    patterns = list(HEADING)
    if reliability:
        patterns += [f" Reliability Mode 16 Tests of {seconds} Seconds", ""]
    patterns += [FPS_HEADING, table_heading, ""]
    first = len(patterns)
    patterns += [label + ROW for label in labels] + [
        "", f"      Screen Pixels {wide} Wide {high} High", "", f"      End Time {end_date}", "", ""]
    groups = match_lines(report[:start], patterns, "report")
    rows = [numbers(label + ROW, groups[first + r][0]) for r, label in enumerate(labels)]
    check_equal(rows, table, "the report's table is the console's")

    body = report[start + len(heading):]
    check(body.startswith(" "), "report: cpuinfo block without its leading space")
    version_mark = " \n\n From File /proc/version\n "
    middle = body.find(version_mark)
    check(middle >= 0, "report: no /proc/version block")
    harness.check_cpuinfo_block(body[1:middle], "report")
    version = open("/proc/version", "rb").read(1024).decode("latin-1")
    check_equal(body[middle + len(version_mark):], version + " \n\n" + entry,
                "report: version block and what follows it")


# ---- Cases --------------------------------------------------------------------------------

def case_normal(o):
    """The full run, once: W 640 H 480 on a larger screen, appended to an earlier report."""
    os.makedirs(o.artefacts, exist_ok=True)
    with private_display(o, 1024, 768) as server, harness.Scratch("cubeflight") as scratch:
        put_textures(o, scratch.path)
        earlier = "an earlier report\n"
        with open(os.path.join(scratch.path, "Cubeflight.txt"), "w") as f:
            f.write(earlier)
        triggers = [" Start Time"] + [" Test %2d " % n for n in (1, 2, 3)]
        shots = [(line, 5, os.path.join(o.artefacts, style + ".png"))
                 for line, style in zip(triggers, STYLES)]
        run, frames = run_drawing(o, server, scratch.path, ["W", "640", "H", "480"],
                                  b"Xvfb, llvmpipe\n", shots, clocked=True)
        check_equal(run.rc, 0, "exit status")
        for _, _, png in shots:
            style = os.path.basename(png)[:-4]
            check_frame(frames[png], 640, 480, style)
        table, date = check_console(run.out, False, 10, 640, 480)
        text = scratch.file("Cubeflight.txt")
        check(text.startswith(earlier), "the report is appended to the file")
        check_report(text[len(earlier):], False, 10, 640, 480, table, date,
                     "Additional information - Xvfb, llvmpipe\n\n")
        check_equal(scratch.listing(), sorted(TEXTURES + ["Cubeflight.txt"]),
                    "files in the folder")


def case_reliability(o):
    """R 1: sixteen 4-second tests of the textured 36000-triangle load at the default size;
    the prompt meets the end of the input."""
    os.makedirs(o.artefacts, exist_ok=True)
    with private_display(o, 1280, 800) as server, harness.Scratch("cubeflight") as scratch:
        put_textures(o, scratch.path)
        png = os.path.join(o.artefacts, "reliability.png")
        run, frames = run_drawing(o, server, scratch.path, ["R", "1"], None,
                                  [(" Test  1 ", 2, png)], clocked=True)
        check_equal(run.rc, 0, "exit status")
        check_frame(frames[png], 1280, 720, "textured")
        table, date = check_console(run.out, True, 4, 1280, 720)
        check_report(scratch.file("Cubeflight.txt"), True, 4, 1280, 720, table, date, "")


def case_texture_failures(o):
    """Each texture file missing, short or unreadable: its message, status 1, and the results
    file holds the heading alone."""
    cases = [  # file, what is there instead, arguments, message
        ("opengl.raw", None, [], " Cannot open file opengl.raw"),
        ("benchmk.raw", None, [], " Cannot open file benchmk.raw"),
        ("raspi.raw", None, ["R", "1"], " Cannot open file raspi.raw"),
        ("opengl.raw", TEXTURE_BYTES - 1, [], " Error reading opengl.raw"),
        ("benchmk.raw", 0, ["W", "320"], " Error reading benchmk.raw"),
        ("raspi.raw", TEXTURE_BYTES - 1, [], " Error reading raspi.raw"),
        ("raspi.raw", "folder", [], " Error reading raspi.raw"),
    ]
    with private_display(o, 640, 480) as server:
        for name, instead, args, message in cases:
            what = f"{name} {instead if instead is not None else 'missing'} {args}"
            with harness.Scratch("cubeflight") as scratch:
                put_textures(o, scratch.path)
                path = os.path.join(scratch.path, name)
                os.remove(path)
                if instead == "folder":
                    os.mkdir(path)
                elif instead is not None:
                    with open(os.path.join(o.textures, name), "rb") as f:
                        data = f.read(instead)
                    with open(path, "wb") as f:
                        f.write(data)
                run, _ = run_drawing(o, server, scratch.path, args, b"\n", timeout=120)
                check_equal(run.rc, 1, f"{what}: exit status")
                mode = [" Reliability Mode 16 Tests of 4 Seconds", ""] if "R" in args else []
                match_lines(run.out, mode + [" Start Time %date", "", message, ""],
                            f"{what}: console")
                match_lines(scratch.file("Cubeflight.txt"), HEADING + mode + [""],
                            f"{what}: results file")


def case_no_display(o):
    """No display at all: init says which check failed, the status is not 0, and the results
    file holds the heading alone."""
    if o.videocore:
        xvfb.skip("this build draws through the VideoCore library, which needs no X display")
    with harness.Scratch("cubeflight") as scratch:
        put_textures(o, scratch.path)
        run, _ = run_drawing(o, None, scratch.path, [], b"\n", timeout=120)
        check(run.rc != 0, "exit status 0 without a display")
        match_lines(run.out, [" Start Time %date", "", ""], "console")
        lines = run.err.strip().split("\n")
        last = lines[-1] if lines else ""
        check(any(last.startswith("cubeflight: init: " + c) for c in INIT_CHECKS),
              f"standard error does not name the failed check of init: {run.err!r}")
        match_lines(scratch.file("Cubeflight.txt"), HEADING + [""], "results file")


# Surface sizes on a 320 x 240 screen. Drawn: the options and the size of the element (the
# part beyond the screen is drawn all the same, as on the display manager); refused: the
# options and the size named, larger than the display manager places (32767 a side, its
# source rectangle in 16.16 fixed point).
SCREEN = (320, 240)
SURFACES_DRAWN = [
    (["W", "200", "H", "150"], (200, 150)),
    (["W", "400", "H", "300"], (400, 300)),    # larger than the screen
    (["W", "0", "H", "-5"], (1280, 720)),     # values below 1 are passed over: the default
]
SURFACES_REFUSED = [
    (["W", "32768", "H", "100"], (32768, 100)),
    (["W", "2147483647", "H", "2147483647"], (2147483647, 2147483647)),
    (["W", "2147483647", "H", "100"], (2147483647, 100)),
    (["W", "65856", "H", "100"], (65856, 100)),          # 320 in 16 bits
    (["W", "100", "H", "99999999999"], (100, 2147483647)),  # beyond int: the largest int
]
LAYER_REFUSAL = "cubeflight: init: surface %d x %d refused: the display manager places at most " \
                "32767 x 32767"
GL_REFUSAL = "cubeflight: init: surface %d x %d refused: OpenGL ES here draws at most %d x %d"


def refused_run(o, server, args):
    """A run that must stop in init: status 1, the results file with the heading alone;
    returns the last line of standard error."""
    with harness.Scratch("cubeflight") as scratch:
        put_textures(o, scratch.path)
        run, _ = run_drawing(o, server, scratch.path, args, b"\n", timeout=120)
        check(run.rc >= 0, f"{args}: ended by signal {-run.rc}")
        check_equal(run.rc, 1, f"{args}: exit status")
        match_lines(run.out, [" Start Time %date", "", ""], f"{args}: console")
        match_lines(scratch.file("Cubeflight.txt"), HEADING + [""], f"{args}: results file")
        lines = run.err.strip().split("\n")
        return lines[-1]


def drawn_run(o, server, args, width, height):
    """A reliability run drawn on a width x height element at the top left of the screen:
    its frame is taken two seconds into the first test and the program is then ended."""
    with harness.Scratch("cubeflight") as scratch:
        put_textures(o, scratch.path)
        png = os.path.join(o.artefacts, "surface-%dx%d.png" % (width, height))
        run, frames = run_drawing(o, server, scratch.path, ["R", "1"] + args, None,
                                  [(" Start Time", 2, png)], timeout=120, stop_after_shots=True)
        check(run.rc in (0, -15), f"{args}: exit status {run.rc}, standard error {run.err!r}")
        check_equal(run.err, "", f"{args}: standard error")
        check_covered(frames[png], width, height)


def check_covered(shot, width, height):
    """The element covers width x height at the top left (what of it is on the screen), with
    the scene's clear colour in it, and nothing else of the screen is drawn."""
    inside, rows = min(width, shot.width), min(height, shot.height)
    outside, clear = 0, 0
    for y in range(shot.height):
        row = shot.pixels[3 * y * shot.width:3 * (y + 1) * shot.width]
        scene = row[:3 * inside] if y < rows else b""
        clear += sum(1 for i in range(0, len(scene), 3)
                     if all(abs(a - b) <= 2 for a, b in zip(scene[i:i + 3], BACKGROUND)))
        rest = row[len(scene):]
        outside += len(rest) - rest.count(0)
    what = f"frame of the {width} x {height} element ({shot.png})"
    check_equal(outside, 0, f"{what}: bytes drawn outside it")
    check(clear > 0, f"{what}: none of the clear colour")
    check(any(shot.pixel(inside - 1, y) != (0, 0, 0) for y in range(rows)),
          f"{what}: column {inside - 1} not drawn")
    check(any(shot.pixel(x, rows - 1) != (0, 0, 0) for x in range(inside)),
          f"{what}: row {rows - 1} not drawn")


def case_surface_sizes(o):
    """Each size drawn on an element of its size, or refused in init with a message naming
    the limit: the display manager's, or the largest surface OpenGL ES draws (found from the
    refusal of 32767 x 32767, then a surface of its width drawn and one a pixel wider
    refused). None ends the program by a signal."""
    os.makedirs(o.artefacts, exist_ok=True)
    with private_display(o, *SCREEN) as server:
        for args, size in SURFACES_REFUSED:
            check_equal(refused_run(o, server, args), LAYER_REFUSAL % size, f"{args}: message")
        line = refused_run(o, server, ["W", "32767", "H", "32767"])
        limit = numbers(GL_REFUSAL, line)
        check(limit[:2] == [32767, 32767] and (limit[2] < 32767 or limit[3] < 32767),
              f"32767 x 32767 refused with {line!r}")
        wider = limit[2] + 1
        check_equal(refused_run(o, server, ["W", str(wider), "H", "16"]),
                    GL_REFUSAL % (wider, 16, limit[2], limit[3]), "a pixel wider: message")
        for args, size in SURFACES_DRAWN + [(["W", str(limit[2]), "H", "16"], (limit[2], 16))]:
            drawn_run(o, server, args, *size)


def case_open_failure(o):
    """The results file cannot be opened: one line, no wait, status 0, nothing written."""
    harness.check_open_failure(o, "Cubeflight.txt", "Cannot open results file \n\n"
                               + harness.open_failure_line("Cubeflight.txt") + "\n",
                               harness.FILE_FAILURE_STATUS,
                               runs=(([], None),))


if __name__ == "__main__":
    harness.main({"normal": case_normal, "reliability": case_reliability,
                  "texture_failures": case_texture_failures, "no_display": case_no_display,
                  "open_failure": case_open_failure, "surface_sizes": case_surface_sizes},
                 add_options)

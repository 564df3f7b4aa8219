"""The display the drawing programs use: $DISPLAY where it answers, else a private Xvfb
started for the run (tests/xvfb.py --serve, which keeps it while its input is open)."""

import os
import shutil
import subprocess
import sys
import tempfile

from . import launch


def answers(display):
    if not display or shutil.which("xdpyinfo") is None:
        return False
    return subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL).returncode == 0


def python():
    return "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable


class Display:
    def __init__(self, root, watchdog, avoid=None):
        self.root, self.watchdog, self.avoid = root, watchdog, avoid
        self.drawing_on = None
        self.proc = None

    def ensure(self, say):
        """Says where the programs draw; False where there is nowhere."""
        if self.drawing_on is None:
            if answers(os.environ.get("DISPLAY")):
                self.drawing_on = "the display %s" % os.environ["DISPLAY"]
            elif self._start_private(say):
                self.drawing_on = ("a private Xvfb %s started for this run (no display here; "
                                   "Mesa draws in software)" % os.environ["DISPLAY"])
            else:
                return False
        say("Drawing on %s, in the program's default window size" % self.drawing_on)
        return True

    def _start_private(self, say):
        with tempfile.TemporaryFile() as errors:
            try:
                self.proc = subprocess.Popen(
                    [python(), os.path.join(self.root, "tests", "xvfb.py"), "--serve",
                     "--screen", "1280x1024", "--probe", "none"],
                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=errors,
                    start_new_session=True, preexec_fn=launch.preparation(avoid=self.avoid))
            except OSError as e:
                say("No private Xvfb: %s" % e)
                return False
            self.watchdog.watch(self.proc.pid)
            number = self.proc.stdout.readline().decode().strip()
            if not number:
                errors.seek(0)
                say("No private Xvfb: %s" % errors.read().decode(errors="replace").strip())
                self.stop()
                return False
        os.environ["DISPLAY"] = number
        return True

    def stop(self):
        if self.proc is None:
            return
        self.proc.terminate()  # the helper stops its server
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        self.proc.wait()
        self.watchdog.forget(self.proc.pid)
        self.proc = None

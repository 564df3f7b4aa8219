"""thermwatch in the background, from the first program to the end of the last: started in
a session of its own (where the firmware tool is missing, where its temperature command
reaches the stand-in), and stopped between two samples."""

import os
import shutil
import subprocess
import threading
import time

from . import launch

RESULTS = "Thermwatch.txt"
CONSOLE = "thermwatch-console.txt"
DAY = 86400
MOST_SAMPLES = 120  # the interval is chosen for at most about this many over the run


def interval_for(run_seconds):
    return max(1, (run_seconds + MOST_SAMPLES - 1) // MOST_SAMPLES)


class Monitor:
    def __init__(self, root, folder, tree, exe, watchdog, avoid=None):
        self.root, self.folder, self.tree, self.exe = root, folder, tree, exe
        self.watchdog, self.avoid = watchdog, avoid
        self.proc = self.copier = None
        self.interval = self.samples = None

    def start(self, run_seconds, say):
        self.interval = interval_for(run_seconds)
        self.samples = DAY // self.interval
        wrapper, hide = [], None
        helper = os.path.join(self.root, "monitor", "with_vcgencmd.sh")
        check = subprocess.run([helper, "--check"], capture_output=True, text=True,
                               stdin=subprocess.DEVNULL)
        if check.returncode == 0:
            wrapper = [helper]
        else:
            say("thermwatch: %s; its temperature readings stay empty"
                % (check.stdout + check.stderr).strip())
            hide = "/opt/vc/bin/vcgencmd"
        env = dict(os.environ)
        if shutil.which("vcgencmd") is None:
            env["PATH"] = os.path.join(self.root, "monitor") + os.pathsep + env.get("PATH", "")
        console = self.folder.open(CONSOLE, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        try:
            self.proc = subprocess.Popen(
                wrapper + [os.path.join(self.root, "build", self.tree, "bin", self.exe), "P",
                           str(self.samples), "S", str(self.interval)],
                cwd=self.folder.path, env=env, stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE if hide else console, stderr=subprocess.STDOUT,
                start_new_session=True,
                preexec_fn=launch.preparation(avoid=self.avoid))
        except OSError:
            os.close(console)
            raise
        self.watchdog.watch(self.proc.pid)
        if hide:
            self.copier = threading.Thread(target=self._copy, args=(console, hide), daemon=True)
            self.copier.start()
        else:
            os.close(console)
        # the first program starts once the first sample is taken
        for _ in range(100):
            if self._sampled() or self.proc.poll() is not None:
                break
            time.sleep(0.1)
        say("thermwatch samples clock and temperature every %d s in the background, into %s"
            % (self.interval, RESULTS))

    def _copy(self, fd, hide):
        with os.fdopen(fd, "wb") as out:
            for line in self.proc.stdout:
                if hide.encode() not in line:
                    out.write(line)
                    out.flush()

    def _sampled(self):
        try:
            fd = self.folder.open(RESULTS, os.O_RDONLY)
        except OSError:
            return False
        with os.fdopen(fd, "rb") as f:
            return b"scaling MHz" in f.read()

    def _last_byte(self):
        try:
            fd = self.folder.open(RESULTS, os.O_RDONLY)
        except OSError:
            return b""
        with os.fdopen(fd, "rb") as f:
            size = f.seek(0, os.SEEK_END)
            if not size:
                return b""
            f.seek(size - 1)
            return f.read(1)

    def running(self):
        return self.proc is not None

    def stop(self):
        """Stops it between two samples: held with SIGSTOP (with the commands it runs) until
        the last byte of its file ends a line, then ended. False where it was not running."""
        if self.proc is None:
            return False
        group = self.proc.pid
        for _ in range(100):
            try:
                os.killpg(group, 19)  # SIGSTOP
            except OSError:
                break
            if self._last_byte() in (b"", b"\n"):
                break
            os.killpg(group, 18)  # SIGCONT
            time.sleep(0.05)
        for sig in (15, 18):  # SIGTERM, then SIGCONT so that it gets it
            try:
                os.killpg(group, sig)
            except OSError:
                pass
        self.proc.wait()
        if self.copier:
            self.copier.join(timeout=5)
        self.watchdog.forget(group)
        self.proc = None
        return True

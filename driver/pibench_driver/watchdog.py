"""The run's watchdog: reads "+GROUP" and "-GROUP" lines from the driver and, when that
pipe ends (the driver ended, however), sends SIGTERM (and SIGCONT, for a group held with
SIGSTOP) to every process group still registered.
  python3 -m pibench_driver.watchdog DRIVER_PID"""

import os
import signal
import sys


def main(argv):
    groups = set()
    for line in sys.stdin.buffer:
        text = line.decode(errors="replace").strip()
        if text[:1] in "+-" and text[1:].isdigit():
            (groups.add if text[0] == "+" else groups.discard)(int(text[1:]))
    for group in groups:
        for sig in (signal.SIGTERM, signal.SIGCONT):
            try:
                os.killpg(group, sig)
            except OSError:
                pass
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    sys.exit(main(sys.argv[1:]))

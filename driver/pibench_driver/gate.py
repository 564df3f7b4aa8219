"""The gate a copy of ./run.sh --copies waits at: it says it is ready, waits until the driver
closes the gate's pipe (the one signal that releases every copy), says when it went, and
becomes the program. Run as a file of its own with the standard library alone (python3 -I -S
gate.py GATE_FD READY_FD COPY COMMAND...), so that it starts fast and leaves the program's
environment as it found it.

On READY_FD it writes "ready COPY" before it waits and "go COPY SECONDS" (the system's
monotonic clock) once released, each line in one write, which a pipe keeps whole. Where
READY_FD has lost its reader (the driver stopped the copies before their release, or is
gone), it ends quietly with status LOST, the program never started."""

import os
import sys
import time

LOST = 1  # the status of a gate whose driver no longer reads it


def main(argv):
    if len(argv) < 4:
        sys.stderr.write("usage: gate.py GATE_FD READY_FD COPY COMMAND...\n")
        return 2
    gate, ready, copy, command = int(argv[0]), int(argv[1]), argv[2], argv[3:]
    try:
        os.write(ready, ("ready %s\n" % copy).encode())
        while True:
            try:
                if not os.read(gate, 64):
                    break  # every write end closed: released
            except InterruptedError:
                continue
        os.write(ready, ("go %s %.6f\n" % (copy, time.monotonic())).encode())
    except BrokenPipeError:
        return LOST
    os.close(gate)
    os.close(ready)
    try:
        os.execv(command[0], command)
    except OSError as e:
        sys.stderr.write("%s could not start: %s\n" % (command[0], e.strerror or e))
        return 127


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

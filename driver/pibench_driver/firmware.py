"""The board's own firmware tool (vcgencmd): its throttling flags and overclock settings;
never the suite's stand-in monitor/vcgencmd, whatever name or link leads to it."""

import os
import re
import shutil
import subprocess

from . import paths

OLD_PATH = "/opt/vc/bin/vcgencmd"
# the settings of config.txt that set the clock, the voltage and the limits
OVERCLOCK_KEYS = ("arm_freq", "arm_freq_min", "core_freq", "core_freq_min", "gpu_freq",
                  "gpu_freq_min", "sdram_freq", "sdram_freq_min", "over_voltage",
                  "over_voltage_min", "over_voltage_sdram", "force_turbo", "temp_limit",
                  "temp_soft_limit", "initial_turbo", "arm_boost")
CONFIG_FILES = ("/boot/config.txt", "/boot/firmware/config.txt")


def tool(root=None):
    """The firmware tool's path (RUN_VCGENCMD, else vcgencmd on PATH, else its old path), or
    None where there is none but the stand-in."""
    stand_in = os.path.realpath(os.path.join(root or paths.ROOT, "monitor", "vcgencmd"))
    for candidate in (os.environ.get("RUN_VCGENCMD"), shutil.which("vcgencmd"), OLD_PATH):
        if not candidate or not os.path.isfile(candidate) or not os.access(candidate, os.X_OK):
            continue
        if os.path.realpath(candidate) == stand_in:
            continue
        return candidate
    return None


def ask(path, *args):
    try:
        run = subprocess.run([path] + list(args), capture_output=True, text=True, timeout=10,
                             stdin=subprocess.DEVNULL)
    except (OSError, subprocess.SubprocessError):
        return None
    return run.stdout if run.returncode == 0 else None


def throttled(path):
    """The get_throttled flags as the tool prints them ("0x50005"), or None."""
    if not path:
        return None
    out = ask(path, "get_throttled")
    m = re.fullmatch(r"throttled=(0x[0-9a-fA-F]+)", (out or "").strip())
    return m.group(1) if m else None


def settings_of(lines):
    found = {}
    for line in lines:
        key, sep, value = line.split("#", 1)[0].strip().partition("=")
        if sep and key.strip() in OVERCLOCK_KEYS:
            found[key.strip()] = value.strip()
    return found


def overclock(path, files=CONFIG_FILES):
    """The overclock settings: from the tool's get_config int, else config.txt; None where
    neither is readable."""
    if path:
        out = ask(path, "get_config", "int")
        if out:
            return settings_of(out.splitlines())
    for name in files:
        try:
            with open(name, encoding="utf-8", errors="replace") as f:
                return settings_of(f.read().splitlines())
        except OSError:
            continue
    return None

"""The machine a run ran on: machine.txt's "key: value" facts for people and the report
tool, the record's machine line, and where the figures came from (the suite's commit, each
tree's compiler and flags, the CPU governor, the firmware's overclock settings)."""

import glob
import os
import platform
import re
import socket
import subprocess
import time

from pibench_report import run_record

from . import clock, firmware

HEADER = ("# The machine of this results folder, written by ./run.sh (README, \"The machine "
          "description\")\n")


def fact(key, value):
    """One "key: value" line, the value kept to one line."""
    value = re.sub(r"[\n\r\t]", " ", "%s" % value)
    return "%s:%s\n" % (key, " " + value if value else "")


def date_text(when=None):
    """A time in the reports' date form: "Wed Dec 30 05:26:45 2026"."""
    return time.strftime("%a %b %e %H:%M:%S %Y", time.localtime(when))


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return None


def host_name():
    try:
        out = subprocess.run(["hostname", "-s"], capture_output=True, text=True).stdout.strip()
    except OSError:
        out = ""
    return out or socket.gethostname().split(".")[0]


def caches():
    """(name, KB) of the first processor's caches, where sysfs has them."""
    found = []
    for index in sorted(glob.glob("/sys/devices/system/cpu/cpu0/cache/index*")):
        size = (read(os.path.join(index, "size")) or "").strip()
        level = (read(os.path.join(index, "level")) or "").strip()
        kind = (read(os.path.join(index, "type")) or "").strip()
        if not size or not level:
            continue
        level += {"Data": "d", "Instruction": "i"}.get(kind, "")
        if size.endswith("K") and size[:-1].isdigit():
            kb = int(size[:-1])
        elif size.endswith("M") and size[:-1].isdigit():
            kb = int(size[:-1]) * 1024
        else:
            continue
        found.append(("L" + level, kb))
    return found


def processor():
    try:
        out = subprocess.run(["lscpu"], capture_output=True, text=True,
                             env=dict(os.environ, LC_ALL="C")).stdout
        m = re.search(r"^Model name: *(.*)$", out, re.M)
        if m and m.group(1).strip():
            return m.group(1).strip()
    except OSError:
        pass
    m = re.search(r"^model name\s*: *(.*)$", read("/proc/cpuinfo") or "", re.M)
    return m.group(1).strip() if m and m.group(1).strip() else "unknown"


def os_name():
    m = re.search(r"^PRETTY_NAME=(.*)$", read("/etc/os-release") or "", re.M)
    return m.group(1).replace('"', "") if m else platform.system()


def freq_mhz(which):
    khz = clock.read_int(os.path.join(clock.sysfs(), "devices/system/cpu/cpu0/cpufreq",
                                      "cpuinfo_%s_freq" % which))
    return None if khz is None else khz // 1000


def governor():
    text = read(os.path.join(clock.sysfs(), "devices/system/cpu/cpu0/cpufreq/scaling_governor"))
    return text.strip() or None if text is not None else None


def memory_mb():
    m = re.search(r"^MemTotal:\s+(\d+)", read("/proc/meminfo") or "", re.M)
    return int(m.group(1)) // 1024 if m else None


def board():
    text = read("/proc/device-tree/model")
    return text.replace("\0", "") if text is not None else None


def describe(tool):
    """The machine's facts, as the record's machine line holds them."""
    model = board()
    return run_record.MachineLine(
        host=host_name(), architecture=platform.machine() or os.uname().machine,
        kernel=os.uname().release, board=model, processor=processor(),
        cores=os.sysconf("SC_NPROCESSORS_ONLN"), min_MHz=freq_mhz("min"),
        max_MHz=freq_mhz("max"), memory_MB=memory_mb(),
        caches=[run_record.Cache(name=n, KB=kb) for n, kb in caches()], os=os_name(),
        governor=governor(), firmware=firmware.overclock(tool) if model is not None else None)


def machine_text(facts, started, targets, emulated, note, monitor_tree, layout, core):
    """machine.txt up to the results lines of the programs (facts: the machine line)."""
    out = [HEADER, fact("host", facts.host), fact("architecture", facts.architecture),
           fact("kernel", facts.kernel)]
    if facts.board is not None:
        out.append(fact("board", facts.board))
    out += [fact("processor", facts.processor), fact("cores", facts.cores)]
    for key, value in (("min MHz", facts.min_MHz), ("max MHz", facts.max_MHz),
                       ("memory MB", facts.memory_MB)):
        if value is not None:
            out.append(fact(key, value))
    if facts.caches:
        out.append(fact("caches", ", ".join("%s %d KB" % (c.name, c.KB) for c in facts.caches)))
    out.append(fact("os", facts.os))
    if facts.governor:
        out.append(fact("governor", facts.governor))
    if facts.firmware:
        out.append(fact("firmware", " ".join("%s=%s" % kv for kv in facts.firmware.items())))
    out += [fact("started", date_text(started)), fact("targets", " ".join(targets)),
            fact("emulated", " ".join(emulated))]
    for target, name in emulated.items():
        out.append(fact("emulator %s" % target, name))
    out.append(fact("note", note))
    out.append(fact("layout", layout))
    if core is not None:
        out.append(fact("pinned", "core %d" % core))
    if monitor_tree:
        out.append(fact("results", "%s Thermwatch.txt 1" % monitor_tree))
    return "".join(out)


def cache_values(tree):
    values = {}
    text = read(os.path.join(tree, "CMakeCache.txt")) or ""
    for m in re.finditer(r"^([A-Za-z_0-9]+):[A-Z]+=(.*)$", text, re.M):
        values[m.group(1)] = m.group(2)
    return values


def compiler_of(tree):
    """(the compiler's --version first line or its path, the flags) of a build tree, from
    its CMakeCache; None each where it has none."""
    values = cache_values(tree)
    cxx = values.get("CMAKE_CXX_COMPILER")
    if not cxx and values:
        # a toolchain file's compiler is not cached: CMake's own record of it is
        for found in sorted(glob.glob(os.path.join(tree, "CMakeFiles", "*",
                                                   "CMakeCXXCompiler.cmake"))):
            m = re.search(r'^set\(CMAKE_CXX_COMPILER "([^"]+)"\)', read(found) or "", re.M)
            if m:
                cxx = m.group(1)
    if not cxx:
        return None, None
    version = cxx
    try:
        run = subprocess.run([cxx, "--version"], capture_output=True, text=True, timeout=30,
                             stdin=subprocess.DEVNULL)
        if run.returncode == 0 and run.stdout.strip():
            version = run.stdout.splitlines()[0].strip()
    except (OSError, subprocess.SubprocessError):
        pass
    kind = values.get("CMAKE_BUILD_TYPE", "")
    flags = " ".join(f for f in (values.get("CMAKE_CXX_FLAGS", ""),
                                 values.get("CMAKE_CXX_FLAGS_%s" % kind.upper(), "") if kind
                                 else "", values.get("SUITE_COMPILE_FLAGS", "")) if f.strip())
    return version, flags

"""./run.sh --list: the programs and the targets, with the builds each target has, from the
builds table (cmake/builds.cmake), and the targets this machine runs by default."""

from . import plan, targets


def lines(root):
    """The lines of the list."""
    table = plan.builds_table(root)
    programs = plan.unique(program for program, target, exe in table)
    out = ["Programs (--program takes a program's name, or one of its builds' executables):"]
    width = max(len(p) for p in programs) + 2 if programs else 0
    for program in programs:
        exes = plan.unique(exe for p, target, exe in table if p == program)
        out.append("  %-*s%s" % (width, program, " ".join(exes)))
    names = targets.runnable_targets()
    out.append("Targets (--target), each with the executables of its builds; taken by default "
               "here: %s" % ", ".join(targets.default_targets("run")))
    width = max(len(n) for n in names) + 2 if names else 0
    for name in names:
        builds = targets.target(name).builds
        exes = [exe for program, target, exe in table if target == builds]
        out.append("  %-*s%s" % (width, name + ":", " ".join(exes)))
    return out

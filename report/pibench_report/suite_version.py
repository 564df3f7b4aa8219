# The suite's own version: the commit of its checkout and whether the checkout has changes,
# as the run record keeps it and every command's --version says it.
import os
import subprocess

# the checkout the report tool lies in (report/pibench_report/ of it)
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def suite_commit(root):
    """{"commit": ..., "changes": ...} of the checkout (None each where it is no git
    checkout or git is missing)."""
    def git(*args):
        try:
            run = subprocess.run(["git", "-C", root] + list(args), capture_output=True,
                                 text=True, timeout=30, stdin=subprocess.DEVNULL)
        except (OSError, subprocess.SubprocessError):
            return None
        return run.stdout if run.returncode == 0 else None
    top = git("rev-parse", "--show-toplevel")
    if top is None or os.path.realpath(top.strip()) != os.path.realpath(root):
        return {"commit": None, "changes": None}
    commit = git("rev-parse", "HEAD")
    status = git("status", "--porcelain", "--untracked-files=no")
    return {"commit": commit.strip() if commit else None,
            "changes": None if status is None else bool(status.strip())}


def text(root=ROOT):
    """The checkout's commit and changes in words, as --version says them."""
    found = suite_commit(root)
    if found["commit"] is None:
        return "not a git checkout: no commit known"
    changes = {True: "with changes", False: "no changes", None: "changes not known"}
    return "commit %s, %s in the checkout" % (found["commit"], changes[found["changes"]])

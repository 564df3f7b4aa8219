"""The fleet's Ansible callback: at each look at a host's ./run.sh (the task "watching
./run.sh" of fleet/run.yml), one progress line on the control machine, the host's name and
what fleet/host.sh progress said there (the time the run has taken, the program it runs)."""

from ansible.plugins.callback import CallbackBase

DOCUMENTATION = r"""
name: fleet_progress
type: aggregate
short_description: a progress line per look at each host's ./run.sh
description: the host and what fleet/host.sh progress said, at each retry of the task watching ./run.sh
"""

WATCHING = "watching ./run.sh"


def progress_line(host, said):
    """The line shown: the host's name and the first line the host said, its control
    characters shown escaped."""
    first = (said or "").splitlines()[0] if said else "no answer"
    shown = "".join(c if c.isprintable() else "\\x%02x" % ord(c) if ord(c) < 256 else c
                    for c in first)
    return "  %s: ./run.sh %s" % (host, shown)


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "aggregate"
    CALLBACK_NAME = "fleet_progress"
    CALLBACK_NEEDS_ENABLED = True

    def v2_runner_retry(self, result):
        if result.task_name != WATCHING:
            return
        self._display.display(progress_line(result._host.get_name(),
                                            result._result.get("stdout")))

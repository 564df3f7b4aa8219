"""Where the checkout's parts are: its root (the parent of driver/), the driver, the targets
table and the build trees."""

import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DRIVER_DIR = os.path.join(ROOT, "driver")
CMAKE_DIR = os.path.join(ROOT, "cmake")
TARGETS_TABLE = os.path.join(CMAKE_DIR, "targets.tsv")


def build_dir(root=None):
    """The folder of the build trees, build/ of the checkout."""
    return os.path.join(root or ROOT, "build")


def tree_dir(preset, root=None):
    """A preset's build tree, build/<preset>/."""
    return os.path.join(build_dir(root), preset)

# pytest settings of the scripts' tests: --shard K/N keeps every Nth test from the Kth, so
# that ctest can run one long test file as N tests side by side.
import pytest


def pytest_addoption(parser):
    parser.addoption("--shard", default="1/1", metavar="K/N",
                     help="run the Kth of N shares of the collected tests (1 <= K <= N)")


def shard_of(text):
    try:
        k, n = (int(part) for part in text.split("/"))
    except ValueError:
        raise pytest.UsageError(f"--shard {text}: K/N wanted, as 2/3")
    if not 1 <= k <= n:
        raise pytest.UsageError(f"--shard {text}: K must be from 1 to N")
    return k, n


def pytest_collection_modifyitems(config, items):
    k, n = shard_of(config.getoption("shard"))
    if n == 1:
        return
    kept = [item for index, item in enumerate(items) if index % n == k - 1]
    config.hook.pytest_deselected(items=[item for item in items if item not in kept])
    items[:] = kept

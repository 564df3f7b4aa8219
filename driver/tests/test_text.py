"""Tests of how the drivers show durations, lists and counts (pibench_driver.text)."""
import pytest

from pibench_driver import text

# (seconds, as shown): each unit's edges
DURATIONS = [(0, "0 s"), (59, "59 s"), (60, "1 min 00 s"), (605, "10 min 05 s"),
             (3599, "59 min 59 s"), (3600, "1 h 00 min 00 s"), (7329, "2 h 02 min 09 s"),
             (59.9, "59 s")]


@pytest.mark.parametrize("seconds, shown", DURATIONS)
def test_a_duration_as_shown(seconds, shown):
    assert text.duration(seconds) == shown


@pytest.mark.parametrize("items, shown", [([], ""), (["a"], "a"), (["a", "b"], "a and b"),
                                          (["a", "b", "c"], "a, b and c"), ((1, 2), "1 and 2")])
def test_a_list_as_said(items, shown):
    assert text.said(items) == shown


@pytest.mark.parametrize("n, shown", [(0, "0 steps"), (1, "1 step"), (2, "2 steps")])
def test_a_count_with_its_noun(n, shown):
    assert text.counted(n, "step") == shown

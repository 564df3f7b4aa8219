# The commands' option record (pibench_report.options_table): every shape of option a table
# declares parses as declared and shows in --help as declared, the shared type positive, and
# the parser that hands its refusals over instead of ending the process.
import argparse
import os
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from pibench_report.options_table import (  # noqa: E402
    COUNT, FLAG, HELP, VALUES, Option, Parser, UsageError, add_options, named, positive)

TABLE = [
    Option("--limit", short="-l", aliases=("--hosts",), metavar="SUBSET", dest="ansible_limit",
           missing="--limit needs a subset", help="only these hosts, {what}"),
    Option("--target", dest="targets", metavar="TARGET", takes=VALUES, default=(),
           help="this target; 100 % of them when not given"),
    Option("--poll", type=positive, default=30, metavar="SECONDS", help="between two looks"),
    Option("--layout", choices=("fixed", "random"), default="fixed", help="the layout"),
    Option("--no-pin", takes=FLAG, help="on any core"),
    Option("--verbose", short="-v", takes=COUNT, default=0, help="say more"),
    Option("--help", short="-h", takes=HELP, help="show this text"),
    Option("results", nargs="*", metavar="RESULTS", help="folders and files"),
]


def parser():
    p = Parser(prog="cmd", add_help=False, allow_abbrev=False)
    add_options(p, TABLE, what="as Ansible matches them")
    return p


# (arguments, what the options parsed hold)
PARSED = [
    ([], dict(ansible_limit=None, targets=[], poll=30, layout="fixed", no_pin=False, verbose=0,
              results=[])),
    (["-l", "a", "--target", "x86", "--target=host", "--poll", "5", "--layout", "random",
      "--no-pin", "-vv", "r1", "r2"],
     dict(ansible_limit="a", targets=["x86", "host"], poll=5, layout="random", no_pin=True,
          verbose=2, results=["r1", "r2"])),
    (["--hosts", "b", "-v", "--verbose"], dict(ansible_limit="b", verbose=2)),
]


@pytest.mark.parametrize("argv, expected", PARSED)
def test_every_shape_parses_as_declared(argv, expected):
    args = vars(parser().parse_args(argv))
    assert {name: args[name] for name in expected} == expected


def test_a_repeated_option_starts_from_a_new_list_each_time():
    first = parser().parse_args([])
    first.targets.append("x86")
    assert parser().parse_args([]).targets == []
    assert named(TABLE, "--target").default == ()


def test_the_help_is_made_from_the_table():
    shown = parser().format_help()
    for line in ("  -l SUBSET, --limit SUBSET, --hosts SUBSET",
                 "only these hosts, as Ansible matches them",  # its {word} filled
                 "this target; 100 % of them when not given",  # a % is a %
                 "--poll SECONDS", "--layout {fixed,random}", "  -v, --verbose",
                 "  -h, --help", "  RESULTS "):
        assert line in shown, line
    # in the table's order, by the first of its names
    assert shown.startswith("usage: cmd [-l SUBSET] [--target TARGET] [--poll SECONDS]\n")


# (arguments, argparse's message, handed over as UsageError)
REFUSED = [
    (["--frob"], "unrecognized arguments: --frob"),
    (["--limit"], "argument -l/--limit/--hosts: expected one argument"),
    (["--poll", "0"], "argument --poll: not a whole number above 0: '0'"),
    (["--layout", "wild"], "argument --layout: invalid choice: 'wild' (choose from 'fixed', 'random')"),
    (["--no-pin=1"], "argument --no-pin: ignored explicit argument '1'"),
]


@pytest.mark.parametrize("argv, message", REFUSED)
def test_the_parser_hands_its_refusals_over(argv, message):
    with pytest.raises(UsageError) as refused:
        parser().parse_args(argv)
    assert str(refused.value) == message


@pytest.mark.parametrize("text, value", [("1", 1), ("30", 30), ("007", 7)])
def test_positive_takes_whole_numbers_above_0(text, value):
    assert positive(text) == value


@pytest.mark.parametrize("text", ["0", "00", "-2", "1.5", "", "x", " 3"])
def test_positive_refuses_the_rest(text):
    with pytest.raises(argparse.ArgumentTypeError) as refused:
        positive(text)
    assert str(refused.value) == "not a whole number above 0: %r" % text


def test_an_option_is_known_by_each_of_its_names():
    limit = TABLE[0]
    assert [named(TABLE, name) for name in ("-l", "--limit", "--hosts")] == [limit] * 3
    assert named(TABLE, "--nosuch") is None and named(TABLE, "-x") is None
    assert (limit.attribute(), named(TABLE, "--no-pin").attribute(),
            named(TABLE, "results").attribute()) == ("ansible_limit", "no_pin", "results")

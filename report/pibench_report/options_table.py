"""The record of one command-line option, and the function that puts a table of them on an
argparse parser: ./run.sh, ./test.sh, ./fleet.sh, ./report.sh and the fleet's commands on a
host each declare their options as tables of these, and their --help is made from them."""

import argparse
import difflib
from dataclasses import dataclass, replace

from . import suite_version

# What an option takes (Option.takes)
VALUE = "value"    # one text after it
VALUES = "values"  # one text after it, the option given as often as wanted: a list of them
FLAG = "flag"      # nothing: True when it is given
COUNT = "count"    # nothing, given once or more (-v, -vv): how many times
HELP = "help"      # nothing: prints the help and ends
VERSION = "version"  # nothing: prints the suite's commit and whether the checkout has changes,
#                      and ends

# how like a known name a word mistyped must be for "did you mean" to name it (difflib's ratio)
NEAR_MISS = 0.6


class SaysVersion(argparse.Action):
    """--version: the command's name, the suite's commit and its changes, then the end."""

    def __init__(self, option_strings, dest, **settings):
        super().__init__(option_strings, dest, nargs=0, **settings)

    def __call__(self, parser, namespace, values, option_string=None):
        print("%s of the benchmark suite: %s" % (parser.prog, suite_version.text()))
        parser.exit()


ACTIONS = {VALUE: "store", VALUES: "append", FLAG: "store_true", COUNT: "count", HELP: "help",
           VERSION: SaysVersion}


@dataclass(frozen=True)
class Option:
    """One option of a command, or one of its positional arguments."""
    name: str  # "--repeat"; a positional argument's name has no dash and is its attribute
    help: str  # its text in --help as it reads (a % is a %); {word}s filled in by add_options
    type: object = None  # turns the text given into its value, argparse's usage error where it
    #                      cannot; None keeps the text
    default: object = None  # its value when it is not given (of VALUES: a tuple, parsed as a list)
    choices: tuple = None  # the only values argparse takes, where it checks them itself
    metavar: str = None  # what it takes, as --help names it; None: argparse's own
    takes: str = VALUE  # VALUE, VALUES, FLAG, COUNT or HELP (above)
    short: str = None  # its one-letter name ("-l"), named before the long one
    aliases: tuple = ()  # further long names, named after it
    dest: str = None  # the attribute of the options parsed; None: argparse's own (name, - as _)
    nargs: str = None  # of a positional argument: "?", "*" or argparse.REMAINDER; None: one
    missing: str = None  # the one-line refusal when its value is missing, for the commands
    #                      that say it in their own words (./run.sh)

    def positional(self):
        return not self.name.startswith("-")

    def defaulting_to(self, text):
        """The same option in a command whose default is its own: its help ends by naming it."""
        return replace(self, help="%s; default: %s" % (self.help, text))

    def attribute(self):
        """The attribute of the options parsed that holds its value."""
        return self.dest or self.name.lstrip("-").replace("-", "_")

    def names(self):
        """Its names in the order --help shows them."""
        if self.positional():
            return (self.name,)
        return ((self.short,) if self.short else ()) + (self.name,) + tuple(self.aliases)


# --version of every command
VERSION_OPTION = Option("--version", short="-V", takes=VERSION,
                        help="show the suite's commit and whether the checkout has changes")


def near_miss(word, known):
    """", did you mean NAME?" for the known name most like a word that is none of them
    (an option's value after "=" left out), else ""."""
    close = difflib.get_close_matches(word.split("=", 1)[0], list(known), n=1, cutoff=NEAR_MISS)
    return ", did you mean %s?" % close[0] if close else ""


def option_names(table):
    """Every name of the table's options, positional arguments left out."""
    return [name for option in table if not option.positional() for name in option.names()]


class UsageError(Exception):
    """A command line that the parser does not take, with argparse's message."""


class Parser(argparse.ArgumentParser):
    """argparse that raises UsageError where it would print its usage and exit: for the
    commands that say their refusals in their own words."""

    def error(self, message):
        raise UsageError(message)


class SuggestingParser(argparse.ArgumentParser):
    """argparse whose refusal of an option it does not know names the near miss among its
    own: "unrecognized arguments: --basline, did you mean --baseline?"."""

    def error(self, message):
        unknown = "unrecognized arguments: "
        words = message[len(unknown):].split() if message.startswith(unknown) else []
        if words and words[0].startswith("-"):
            # argparse's table of its option strings, every group's included
            message += near_miss(words[0], self._option_string_actions)
        super().error(message)


def add_options(parser, table, **fill):
    """Puts each option of the table on the parser (or on a group of it), in the table's
    order. fill: the words that the help texts name in braces, as {targets}."""
    for option in table:
        text = option.help.format(**fill) if fill else option.help
        settings = {"help": text.replace("%", "%%"), "action": ACTIONS[option.takes]}
        if option.default is not None:
            settings["default"] = list(option.default) if option.takes == VALUES else option.default
        for field in ("type", "choices", "metavar", "nargs"):
            if getattr(option, field) is not None:
                settings[field] = getattr(option, field)
        if option.dest is not None and not option.positional():
            settings["dest"] = option.dest
        parser.add_argument(*option.names(), **settings)


def parse_or_refuse(table, argv):
    """The arguments of a small command of the table's options alone: UsageError for any
    that it does not take, which the command refuses with its own usage line."""
    parser = Parser(add_help=False)
    add_options(parser, table)
    return parser.parse_args(argv)


def named(table, name):
    """The option of the table known by this name, else None."""
    return next((option for option in table if name in option.names()), None)


def positive(text):
    """A whole number above 0, as an option's type."""
    if not text.isdigit() or int(text) < 1:
        raise argparse.ArgumentTypeError("not a whole number above 0: %r" % text)
    return int(text)

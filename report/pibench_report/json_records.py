# The large JSON files (results.json, history.json, marks.json) written member by member:
# one object whose lists come one record a line as they are made, so that no file is ever
# held whole as text.
import json
from collections.abc import Iterator


def compact(value):
    """A value as one line of JSON; an infinite number or NaN is refused (ValueError)."""
    return json.dumps(value, allow_nan=False)


def object_to(f, members, text=compact):
    """The JSON object of members, (name, value) pairs in order, into the open text file f,
    each member from a line of its own; a value given as an iterator (a generator) is a
    list written one record a line as the iterator gives them. text: a value as one line
    of JSON."""
    f.write("{")
    between = ""
    for name, value in members:
        f.write(between + text(name) + ": ")
        if isinstance(value, Iterator):
            list_to(f, value, text)
        else:
            f.write(text(value))
        between = ",\n"
    f.write("}\n")


def list_to(f, records, text):
    """A JSON list of the records, each on a line of its own ("[]" for none)."""
    f.write("[")
    between = "\n"
    for record in records:
        f.write(between + text(record))
        between = ",\n"
    f.write("\n]" if between != "\n" else "]")

# Text from outside (reports, machine descriptions, file and folder names) made safe to show:
# its control characters, which a terminal would obey (an OSC sequence sets its title) or
# which reorder what follows them, are shown escaped on the console, in the text outputs and
# on the plots, and on the pages its markup too.
import html
import re

# C0 controls, DEL, C1 controls, the bidirectional controls (marks, embeddings, overrides
# and isolates, which reorder the text after them on a terminal or a page), and the lone
# surrogates that stand for bytes of a name that are not UTF-8
CONTROL = re.compile("[\x00-\x1f\x7f-\x9f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069"
                     "\ud800-\udfff]")


def escape(match):
    code = ord(match.group(0))
    if 0xdc80 <= code <= 0xdcff:  # a byte that is not UTF-8, as os.fsdecode gives it
        return "\\x%02x" % (code - 0xdc00)
    return "\\x%02x" % code if code <= 0xff else "\\u%04x" % code


def shown(text):
    """One line of text with every control character (the line end too) as \\xNN, and each
    bidirectional control as \\uNNNN."""
    return CONTROL.sub(escape, text)


def shown_lines(text):
    """Lines of text, each shown escaped; the line ends between them kept."""
    return "\n".join(shown(line) for line in text.split("\n"))


def esc(text):
    """Outside text on a page: its control characters escaped, then its markup."""
    return html.escape(shown(text))

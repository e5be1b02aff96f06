"""The JSON texts that MCP replies carry: compact, or indented as qlx writes its failure report.

Both forms refuse NaN and Infinity (ValueError) and write a lone surrogate as its escape, so that
every text is strict JSON and valid UTF-8. The indented form indents the levels that qlx's report
has (the report, its failures, a failure, its context lines) and writes any container nested
deeper compact, so that its size stays near the compact size however deep a value nests.
"""

import itertools
import json

INDENTED_LEVELS = 4  # containers at this nesting level or deeper are written compact
_CONTAINERS = frozenset((list, dict))

# Parsed JSON holds no cycles, so the encoders need not look for them.
_COMPACT = json.JSONEncoder(ensure_ascii=False, allow_nan=False, check_circular=False,
                            separators=(",", ":"))
# Per level: writes a container of scalars with each member on its own line at that level.
_LINES = [json.JSONEncoder(ensure_ascii=False, allow_nan=False, check_circular=False,
                           separators=(",\n" + "  " * (level + 1), ": "))
          for level in range(INDENTED_LEVELS)]


class _TooLong(Exception):
    pass


def sendable(text):
    """`text` with each lone surrogate written as its escape (\\udxxx), so that it encodes."""
    return text.encode("utf-8", "backslashreplace").decode("utf-8")


def compact(value, limit=None):
    """`value` as compact JSON text, or None when it has more than `limit` characters."""
    if limit is not None and _least_size(value, 2) > limit:
        return None
    text = _COMPACT.encode(value)
    return None if limit is not None and len(text) > limit else sendable(text)


def indented(value, level=0, limit=None):
    """`value` as JSON text indented by two spaces per level, as it stands at nesting `level`
    of an indented document (so json.dumps(value, indent=2) for a value that nests less than
    INDENTED_LEVELS deep), or None when it has more than `limit` characters. The text is
    abandoned as soon as it grows past `limit`."""
    pieces = _Pieces(limit)
    try:
        _write(value, level, pieces)
    except _TooLong:
        return None
    return sendable("".join(pieces.texts))


class _Pieces:
    def __init__(self, limit):
        self.texts = []
        self.left = float("inf") if limit is None else limit

    def need(self, size):
        """Gives up now when `size` more characters would not fit."""
        if size > self.left:
            raise _TooLong

    def add(self, text):
        self.need(len(text))
        self.left -= len(text)
        self.texts.append(text)


def _least_size(value, per_member):
    """Characters that the members of a container take at least, `per_member` each."""
    return len(value) * per_member if isinstance(value, (list, dict)) else 0


def _scalar(value):
    return not isinstance(value, (list, dict)) or not value


def _scalars(values):
    """Whether each of `values` is a scalar or an empty container."""
    containers = itertools.compress(values, map(_CONTAINERS.__contains__, map(type, values)))
    return not any(map(len, containers))


def _write(value, level, pieces):
    if _scalar(value) or level >= INDENTED_LEVELS:
        pieces.need(_least_size(value, 2))
        pieces.add(_COMPACT.encode(value))
        return
    is_object = isinstance(value, dict)
    opening, closing = "{}" if is_object else "[]"
    line = "\n" + "  " * (level + 1)
    end = "\n" + "  " * level + closing
    pieces.need(_least_size(value, len(line) + 2))  # a line, a character and a comma each
    if _scalars(value.values() if is_object else value):
        pieces.add(opening + line + _LINES[level].encode(value)[1:-1] + end)
        return
    separator = opening + line
    for item in value.items() if is_object else value:
        pieces.add(separator)
        separator = "," + line
        if is_object:
            pieces.add(_COMPACT.encode(item[0]) + ": ")
            item = item[1]
        _write(item, level + 1, pieces)
    pieces.add(end)

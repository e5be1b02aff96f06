"""The JSON texts that MCP replies carry: compact, or indented as qlx writes its failure report.

Both forms refuse NaN and Infinity (ValueError) and write a lone surrogate as its escape, so that
every text is strict JSON and valid UTF-8. The indented form indents the levels that qlx's report
has (the report, its failures, a failure, its context lines) and writes any container nested
deeper compact, so that its size stays near the compact size however deep a value nests.

How many bytes the indented form of a value takes in a reply is known from its compact form and
the lines that indenting adds (`indentation`), without writing it: a reply that keeps the parts of
a document that fit measures them so and writes the document once.
"""

import itertools
import json
import math
import operator
from json.encoder import c_make_encoder, encode_basestring

INDENTED_LEVELS = 4  # containers at this nesting level or deeper are written compact
_CONTAINERS = frozenset((list, dict))
_FEW = 8  # members of a container that are written one by one, not by the C encoder at once
# Where a member of a container at each level begins, and where the container ends.
_LINE = ["\n" + "  " * (level + 1) for level in range(INDENTED_LEVELS)]
_END = ["\n" + "  " * level for level in range(INDENTED_LEVELS)]


def all_bytes_but(kept):
    """The bytes other than those of `kept` (an iterable of byte values), for bytes.translate
    to delete."""
    return bytes(sorted(set(range(256)) - set(kept)))


# What JSON escapes by two characters (\" \\ \b \f \n \r \t), and what by six (\u00xx).
_NOT_SHORT_ESCAPED = all_bytes_but(b'"\\\b\f\n\r\t')
_NOT_LONG_ESCAPED = all_bytes_but(set(range(32)) - set(b"\b\f\n\r\t"))


def _not_json(value):
    raise TypeError("%s is not JSON" % type(value).__name__)


def _constant_not_json(name):
    raise ValueError("%s is not JSON" % name)


def parse_json(data, **hooks):
    """The JSON value in `data` (bytes, invalid UTF-8 replaced), or None when it holds none:
    NaN and Infinity count as no JSON. `hooks` go to json.loads (parse_float, parse_int); what
    they raise other than ValueError goes on to the caller."""
    try:
        return json.loads(data.decode("utf-8", "replace"), parse_constant=_constant_not_json,
                          **hooks)
    except (ValueError, RecursionError):
        return None


def _encoder(item_separator, key_separator):
    """A function that writes a value as JSON text with these separators at every level and
    NaN and Infinity refused: the interpreter's C encoder, made once, where it has one."""
    if c_make_encoder is None:
        return json.JSONEncoder(ensure_ascii=False, allow_nan=False, check_circular=False,
                                separators=(item_separator, key_separator)).encode
    # Parsed JSON holds no cycles, so the encoder need not look for them.
    write = c_make_encoder(None, _not_json, encode_basestring, None, key_separator,
                           item_separator, False, False, False)
    return lambda value: "".join(write(value, 0))


_COMPACT = _encoder(",", ":")
# Per level: writes a container of scalars with each member on its own line at that level.
_LINES = [_encoder("," + line, ": ") for line in _LINE]


class _TooLong(Exception):
    pass


def sendable(text):
    """`text` with each lone surrogate written as its escape (\\udxxx), so that it encodes."""
    return text.encode("utf-8", "backslashreplace").decode("utf-8")


def text_size(text):
    """The bytes that `text` takes in a reply, quotes included, as sendable writes it: its
    UTF-8 bytes, one more for each that JSON escapes by two characters and five more for each
    that it escapes by six."""
    data = text.encode("utf-8", "backslashreplace")
    return (len(data) + 2 + len(data.translate(None, _NOT_SHORT_ESCAPED))
            + 5 * len(data.translate(None, _NOT_LONG_ESCAPED)))


def compact(value, limit=None):
    """`value` as compact JSON text, or None when it has more than `limit` characters."""
    if limit is not None and _least_size(value, 2) > limit:
        return None
    text = _COMPACT(value)
    return None if limit is not None and len(text) > limit else sendable(text)


def compact_size(value, limit=math.inf):
    """The bytes that the compact text of `value` takes inside a text of a reply, or None when
    that is more than `limit`."""
    if limit < math.inf and _least_compact_size(value) > limit:
        return None
    text = _COMPACT(value)
    return None if len(text) > limit else written_size(text, limit)


def written_size(text, limit):
    """The bytes that a piece of JSON text (as `compact` or `indented` give it) takes inside a
    text of a reply, or None when there is no text or it takes more than `limit`."""
    if text is None:
        return None
    size = text_size(text) - 2
    return size if size <= limit else None


def indented(value, level=0, limit=None):
    """`value` as JSON text indented by two spaces per level, as it stands at nesting `level`
    of an indented document (so json.dumps(value, indent=2) for a value that nests less than
    INDENTED_LEVELS deep), or None when it has more than `limit` characters. The text is
    abandoned as soon as it grows past `limit`."""
    try:
        return sendable(_indented(value, level, math.inf if limit is None else limit))
    except _TooLong:
        return None


def levels(value, count):
    """The values at each of `count` levels from `value` down: `value` alone, then the members
    of the containers of the level above (a list's items, an object's values). Each level comes
    as its values and, among them, its lists and its objects."""
    values = [value]
    for _ in range(count):
        values = list(values)
        kinds = list(map(type, values))
        if _CONTAINERS.isdisjoint(kinds):
            yield values, [], []
            return
        lists = list(itertools.compress(values, map(operator.is_, kinds, itertools.repeat(list))))
        dicts = list(itertools.compress(values, map(operator.is_, kinds, itertools.repeat(dict))))
        yield values, lists, dicts
        values = itertools.chain(itertools.chain.from_iterable(lists),
                                 itertools.chain.from_iterable(map(dict.values, dicts)))


def indentation(value, level=0):
    """What indenting `value`, as it stands at nesting `level`, adds to its compact text: the
    bytes in a reply, and how many containers are indented. Each container above
    INDENTED_LEVELS that has members is: its members get a line end and spaces before them (a
    line end takes two bytes, escaped), its closing bracket a line end and spaces, its keys a
    space after the colon."""
    added = indented = 0
    for level, (_, lists, dicts) in enumerate(levels(value, INDENTED_LEVELS - level), level):
        opened = len(lists) - lists.count([]) + len(dicts) - dicts.count({})
        keys = sum(map(len, dicts))
        added += ((sum(map(len, lists)) + keys) * (len(_LINE[level]) + 1)
                  + opened * (len(_END[level]) + 1) + keys)
        indented += opened
    return added, indented


class Layout:
    """How a reply writes a document: `document(value, limit)` gives its text, or None when
    that has more than `limit` characters, and `indentation(value, level)` what this layout
    adds to the compact text of a value that stands at nesting `level`: the bytes in a reply
    and the containers it indents (see indentation)."""

    def __init__(self, document, indentation):
        self.document = document
        self.indentation = indentation


COMPACT = Layout(compact, lambda value, level: (0, 0))
INDENTED = Layout(lambda value, limit: indented(value, 0, limit), indentation)


def _least_size(value, per_member):
    """Characters that the members of a container take at least: `per_member` each, and the
    keys of an object."""
    if type(value) is dict:
        return len(value) * per_member + sum(map(len, value))
    return len(value) * per_member if type(value) is list else 0


def _least_compact_size(value):
    """Characters that the compact text of `value` takes at least: a character and a comma for
    each member of it and of the containers among its members, and their keys."""
    size = 0
    for _, lists, dicts in levels(value, 2):
        size += (2 * (sum(map(len, lists)) + sum(map(len, dicts)))
                 + sum(map(len, itertools.chain.from_iterable(dicts))))
    return size


def _scalars(values):
    """Whether each of `values` is a scalar or an empty container."""
    containers = itertools.compress(values, map(_CONTAINERS.__contains__, map(type, values)))
    return not any(map(len, containers))


def _scalar(value):
    """The JSON text of a scalar or an empty container, as the C encoder writes it."""
    kind = type(value)
    if kind is str:
        return encode_basestring(value)
    if kind is int:
        return int.__repr__(value)
    if kind is float:
        if not math.isfinite(value):
            raise ValueError("Out of range float values are not JSON compliant")
        return float.__repr__(value)
    if kind is bool:
        return "true" if value else "false"
    if value is None:
        return "null"
    if kind in _CONTAINERS and not value:
        return "{}" if kind is dict else "[]"
    return _not_json(value)


def _flat(value):
    """Whether each member of the container `value` is a container with members, none of them
    a container."""
    _, (members, lists, dicts), (_, inner_lists, inner_dicts) = levels(value, 3)
    return (len(lists) + len(dicts) == len(members) and all(map(len, members))
            and not inner_lists and not inner_dicts)


def _flat_texts(containers, level, room):
    """The indented texts of `containers` at nesting `level`, all of them containers with
    members and none of those a container (see _flat), written by one call of the C encoder;
    raises _TooLong when they take more than `room` characters together."""
    line, end = _LINE[level], _END[level]
    if sum(map(len, containers)) * (len(line) + 2) > room:  # a line, a character, a comma
        raise _TooLong
    separator = "," + line
    text = _LINES[level](containers)
    # Outside their strings these containers hold no brackets but their own, and no text
    # holds a line end: so their brackets are found by the separator between them.
    for closing in "]}":
        for opening in "[{":
            text = text.replace(closing + separator + opening,
                                end + closing + "\0" + opening + line)
    return (text[1] + line + text[2:-2] + end + text[-2]).split("\0")


def _indented(value, level, room):
    """`value` as indented text at nesting `level`; raises _TooLong past `room` characters."""
    if type(value) not in _CONTAINERS or not value:
        text = _scalar(value)
        if len(text) > room:
            raise _TooLong
        return text
    return _container(value, level, room)


def _container(value, level, room):
    """The non-empty container `value` as indented text at nesting `level`; raises _TooLong
    past `room` characters."""
    if level >= INDENTED_LEVELS:
        if len(value) * 2 > room:
            raise _TooLong
        text = _COMPACT(value)
    else:
        members = _members(value, level, room - len(_LINE[level]) - len(_END[level]) - 2)
        text = _enclosed(members, value, level)
    if len(text) > room:
        raise _TooLong
    return text


def _enclosed(members, container, level):
    """The text `members` of `container`, at nesting `level`, between its brackets."""
    if type(container) is dict:
        return "{" + _LINE[level] + members + _END[level] + "}"
    return "[" + _LINE[level] + members + _END[level] + "]"


def _members(value, level, room):
    """The members of the non-empty container `value` at nesting `level`, each on its own line
    and joined by commas; raises _TooLong past `room` characters."""
    line = _LINE[level]
    if len(value) * (len(line) + 2) - len(line) - 1 > room:  # a line, a character, a comma
        raise _TooLong
    is_object = type(value) is dict
    members = value.values() if is_object else value
    # Many scalars, or containers of scalars, are written faster by the C encoder at once, a
    # few one by one.
    if len(value) > _FEW and _scalars(members):
        text = _LINES[level](value)[1:-1]
    elif len(value) > _FEW and level + 1 < INDENTED_LEVELS and _flat(value):
        texts = _flat_texts(list(members), level + 1, room)
        if is_object:
            texts = map(operator.add, map(encode_basestring, value), map(": ".__add__, texts))
        text = ("," + line).join(texts)
    else:
        text = ("," + line).join(_member_texts(value, level, room))
    if len(text) > room:
        raise _TooLong
    return text


def _member_texts(value, level, room):
    """The texts of the members of the container `value` at nesting `level` one by one, keys
    included, until they would take more than `room` characters with their separators."""
    deeper = level + 1
    frame = len(_LINE[deeper]) + len(_END[deeper]) + 2 if deeper < INDENTED_LEVELS else 0
    separator = len(_LINE[level]) + 1
    left = room + separator  # as if a separator stood before the first member too
    if type(value) is dict:
        heads = map(operator.add, map(encode_basestring, value), itertools.repeat(": "))
        items = zip(heads, value.values())
    else:
        items = zip(itertools.repeat(""), value)
    texts = []
    for head, item in items:
        kind = type(item)
        if kind is str:
            text = head + encode_basestring(item)
        elif kind is int:
            text = head + int.__repr__(item)
        elif kind not in _CONTAINERS or not item:
            text = head + _scalar(item)
        elif deeper >= INDENTED_LEVELS:
            if len(item) * 2 > left:
                raise _TooLong
            text = head + _COMPACT(item)
        else:
            room_left = left - separator - len(head) - frame
            text = head + _enclosed(_members(item, deeper, room_left), item, deeper)
        left -= separator + len(text)
        if left < 0:
            raise _TooLong
        texts.append(text)
    return texts

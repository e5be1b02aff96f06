"""Reading the project's failure report for an MCP client: a regular file of bounded size,
nesting and density only, and the JSON value in it.

The report is opened without following a link and without blocking, and its kind is taken from
the open descriptor, so a link, a named pipe or a folder in its place is refused and never
waited on. Its nesting and how many values and object members it holds are measured on the bytes
before anything parses them: a report denser than qlx writes would keep the parser busy for
seconds. Parsing refuses the numbers that would: too many with a fraction or an exponent, and
integers too long for any double.
"""

import array
import errno
import itertools
import math
import os
import stat

from quarnelox_py._mcp_json_text import all_bytes_but, parse_json

REPORT_FILE = ".qelox_report.json"
REPORT_LIMIT = 16 * 1024 * 1024  # bytes; a larger report is refused
NESTING_LIMIT = 128  # levels of arrays and objects, as qlx reads JSON; a deeper report is refused
# qlx writes each value of its report on a line of its own. Its densest failure, one with empty
# texts and no context, takes 129 bytes for 8 values (counted by their commas and opening
# brackets) and 6 object members; the rest of the report is sparser.
VALUE_BYTES = 16  # a report holds at most one value per this many bytes
MEMBER_BYTES = 21  # and at most one object member per this many,
SPARE = 1 << 16  # or this many of each, in a smaller report: so few are read at once anyway
FLOAT_LIMIT = 1 << 16  # numbers with a fraction or an exponent; qlx writes whole numbers only
DIGIT_LIMIT = 309  # digits of the largest double: a longer integer is out of range, as 1e400 is
NUMBER_REFUSAL = "%s holds a number that JSON cannot carry" % REPORT_FILE

_STEP = bytes.maketrans(b"[{]}", b"\x01\x01\xff\xff")  # +1 and -1 as signed bytes
_DIGITS = bytes.maketrans(b"123456789", b"000000000")
_LONG_INTEGER = b"0" * (DIGIT_LIMIT + 1)
_NOT_MARK = all_bytes_but(b'"[]{},:')


class ReportRefused(Exception):
    """The report is there but may not be read; the message says why."""


def read_report(root):
    """The bytes of the failure report in the folder `root`, or None when there is none.
    Raises ReportRefused when it is a link, not a regular file, larger than REPORT_LIMIT,
    denser than qlx writes it (see check_shape), or cannot be read."""
    path = os.path.join(root, REPORT_FILE)
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except FileNotFoundError:
        return None
    except OSError as exc:
        if exc.errno == errno.ELOOP:
            raise ReportRefused("%s is a link: only a regular file is read" % REPORT_FILE)
        raise ReportRefused("cannot open %s: %s" % (REPORT_FILE, exc.strerror))
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode):
            raise ReportRefused("%s is not a regular file" % REPORT_FILE)
        chunks = []
        size = 0
        while size <= REPORT_LIMIT:
            chunk = os.read(fd, REPORT_LIMIT + 1 - size)
            if not chunk:
                break
            chunks.append(chunk)
            size += len(chunk)
    except OSError as exc:
        raise ReportRefused("cannot read %s: %s" % (REPORT_FILE, exc.strerror))
    finally:
        os.close(fd)
    if size > REPORT_LIMIT:
        raise ReportRefused("%s is larger than %d MiB" % (REPORT_FILE, REPORT_LIMIT >> 20))
    data = b"".join(chunks)
    check_shape(data)
    return data


def check_shape(data):
    """Raises ReportRefused when the JSON text `data` (bytes) holds more values than one per
    VALUE_BYTES bytes or more object members than one per MEMBER_BYTES bytes (SPARE of each
    at least), or nests arrays and objects deeper than NESTING_LIMIT, measured in a few passes
    over the bytes that do not parse them. A text that is not JSON may pass."""
    # With escaped backslashes and quotes gone, every quote left opens or closes a string.
    marks = data.replace(b"\\\\", b"").replace(b'\\"', b"").translate(None, _NOT_MARK)
    # The commas, brackets and colons of the whole text, strings and all, are as many as
    # outside the strings or more: only when those are too many are the strings taken out.
    if _too_dense(marks, len(data)):
        marks = _outside_strings(marks)
        if _too_dense(marks, len(data)):
            raise ReportRefused(
                "%s holds %d values and %d object members in %d bytes, more than qlx writes: "
                "its report takes %d bytes or more per value and %d per member"
                % (REPORT_FILE, _values(marks), marks.count(b":"), len(data), VALUE_BYTES,
                   MEMBER_BYTES))
    brackets = _outside_strings(marks.translate(None, b",:"))
    steps = array.array("b", brackets.translate(_STEP))
    if max(itertools.accumulate(steps), default=0) > NESTING_LIMIT:
        raise ReportRefused("%s nests arrays and objects deeper than %d levels"
                            % (REPORT_FILE, NESTING_LIMIT))


def _values(marks):
    """The values that `marks` count: one for each comma and each opening bracket."""
    return marks.count(b",") + marks.count(b"[") + marks.count(b"{")


def _too_dense(marks, size):
    return (_values(marks) > max(size // VALUE_BYTES, SPARE)
            or marks.count(b":") > max(size // MEMBER_BYTES, SPARE))


def _outside_strings(marks):
    """Of `marks` (the quotes of a JSON text and some of its other characters, in their order),
    those that stand outside the text's strings."""
    marks = marks.replace(b'""', b"")
    # The strings that held no other mark went with their quotes; what the others hold lies
    # between two quotes.
    return b"".join(marks.split(b'"')[::2])


def parse_report(data):
    """The JSON value in the report `data` (bytes), or None when it holds none: NaN and
    Infinity count as no JSON. Raises ReportRefused for more than FLOAT_LIMIT numbers with a
    fraction or an exponent, for one of those out of range (1e400) and for an integer of more
    than DIGIT_LIMIT digits, which would take long to read."""
    floats = itertools.count(1)

    def parse_float(text):
        number = float(text)
        if next(floats) > FLOAT_LIMIT:
            raise ReportRefused("%s holds more than %d numbers with a fraction or an exponent; "
                                "qlx writes whole numbers only" % (REPORT_FILE, FLOAT_LIMIT))
        if not math.isfinite(number):
            raise ReportRefused(NUMBER_REFUSAL)
        return number

    hooks = {"parse_float": parse_float}
    if _LONG_INTEGER in data.translate(_DIGITS):  # a run of digits that long, maybe in a text
        hooks["parse_int"] = _integer
    return parse_json(data, **hooks)


def _integer(text):
    if len(text.lstrip("-")) > DIGIT_LIMIT:
        raise ReportRefused(NUMBER_REFUSAL)
    return int(text)

"""Reading the project's failure report for an MCP client: a regular file of bounded size and
nesting only.

The report is opened without following a link and without blocking, and its kind is taken from
the open descriptor, so a link, a named pipe or a folder in its place is refused and never
waited on. Its nesting is measured on the bytes before anything parses them.
"""

import array
import errno
import itertools
import os
import re
import stat

REPORT_FILE = ".qelox_report.json"
REPORT_LIMIT = 16 * 1024 * 1024  # bytes; a larger report is refused
NESTING_LIMIT = 128  # levels of arrays and objects, as qlx reads JSON; a deeper report is refused

_NOT_STRUCTURE = bytes(sorted(set(range(256)) - set(b'"[]{}')))
_STRING = re.compile(rb'"[^"]*"')
_STEP = bytes.maketrans(b"[{]}", b"\x01\x01\xff\xff")  # +1 and -1 as signed bytes


class ReportRefused(Exception):
    """The report is there but may not be read; the message says why."""


def read_report(root):
    """The bytes of the failure report in the folder `root`, or None when there is none.
    Raises ReportRefused when it is a link, not a regular file, larger than REPORT_LIMIT,
    nested deeper than NESTING_LIMIT, or cannot be read."""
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
    if nesting_depth(data) > NESTING_LIMIT:
        raise ReportRefused("%s nests arrays and objects deeper than %d levels"
                            % (REPORT_FILE, NESTING_LIMIT))
    return data


def nesting_depth(data):
    """How deep the JSON text `data` (bytes) nests arrays and objects, in a few passes over it
    that do not parse it; for a text that is not JSON, some number."""
    # With escaped backslashes and quotes gone, every quote left opens or closes a string.
    plain = data.replace(b"\\\\", b"").replace(b'\\"', b"")
    # Brackets and quotes alone; the strings go, the many without brackets in one quick pass.
    structure = _STRING.sub(b"", plain.translate(None, _NOT_STRUCTURE).replace(b'""', b""))
    steps = array.array("b", structure.translate(_STEP))
    return max(itertools.accumulate(steps), default=0)

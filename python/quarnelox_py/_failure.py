"""The failure text of a test, built only when something failed.

Layout, line by line:
  1. the exception's type and the first line of its message; for a bare `assert`, the
     asserted source ("AssertionError: assert add(1, 1) == 3");
  2. "    at <test file>, line <N>": N is the line of the innermost frame in the test file;
  3. the traceback, then the captured output under headings.

qlx takes the line number from the first line of the text that holds the letters "line", so
line 1 must never hold them: each "line" in it gets an invisible WORD JOINER (U+2060) after
its "l". The traceback below keeps the message unchanged.
"""

import linecache
import os
import traceback

from quarnelox_py._runner import same_file

_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__)) + os.sep
_WORD_JOINER = "\u2060"


def _is_internal(frame):
    filename = frame.f_code.co_filename
    if filename.startswith("<frozen importlib"):
        return True
    if "__unittest" in frame.f_globals:
        return True
    return os.path.abspath(filename).startswith(_PACKAGE_DIR)


def trim_traceback(tb):
    """Drop the leading frames of this package, of importlib and of unittest, and the
    trailing frames inside unittest's assertion helpers. None when no frame is left, as for
    a syntax error in a test file."""
    while tb is not None and _is_internal(tb.tb_frame):
        tb = tb.tb_next
    if tb is None:
        return None
    last_own = tb
    node = tb.tb_next
    while node is not None:
        if "__unittest" not in node.tb_frame.f_globals:
            last_own = node
        node = node.tb_next
    last_own.tb_next = None
    return tb


def format_exception(exc, tb=None):
    if tb is None:
        tb = exc.__traceback__
    return "".join(traceback.format_exception(type(exc), exc, trim_traceback(tb)))


def _message_text(exc):
    try:
        return str(exc)
    except Exception:
        return "<the message cannot be shown>"


def _source_span(filename, lineno, end_lineno, colno, end_colno):
    """The source text between two positions (columns are UTF-8 byte offsets)."""
    lines = [linecache.getline(filename, n) for n in range(lineno, end_lineno + 1)]
    if not lines or not any(lines):
        return ""
    if colno is not None and end_colno is not None:
        first = lines[0].encode("utf-8")
        last = lines[-1].encode("utf-8")
        if len(lines) == 1:
            lines[0] = first[colno:end_colno].decode("utf-8", "replace")
        else:
            lines[0] = first[colno:].decode("utf-8", "replace")
            lines[-1] = last[:end_colno].decode("utf-8", "replace")
    lines = _without_comments(lines)
    return " ".join(part.strip() for part in lines if part.strip())


def _without_comments(lines):
    """The lines with their trailing comments cut off."""
    if not any("#" in line for line in lines):
        return lines
    import io
    import tokenize
    lines = [line.rstrip("\r\n") for line in lines]
    cuts = {}
    try:
        for token in tokenize.generate_tokens(io.StringIO("\n".join(lines)).readline):
            if token.type == tokenize.COMMENT:
                cuts[token.start[0] - 1] = token.start[1]
    except (tokenize.TokenError, SyntaxError):
        pass  # the span ends inside a statement: the comments seen so far are enough
    return [line[:cuts[i]] if i in cuts else line for i, line in enumerate(lines)]


def _asserted_source(tb):
    """The source of the failing assert statement at the innermost frame, or ""."""
    if tb is None:
        return ""
    summary = traceback.extract_tb(tb)[-1]
    if not (summary.line or "").startswith("assert"):
        return ""
    if getattr(summary, "end_lineno", None):
        span = (summary.lineno, summary.end_lineno, summary.colno, summary.end_colno)
    else:
        # Before Python 3.11 a frame knows its line only: find the assert statement there.
        span = _assert_span(summary.filename, summary.lineno)
    text = _source_span(summary.filename, *span) if span else ""
    if text and not text.startswith("assert"):
        text = "assert " + text
    return text or " ".join(_without_comments([summary.line])).strip()


def _assert_span(filename, lineno):
    """(line, end line, column, end column) of the test of the assert at `lineno`, or None."""
    import ast
    try:
        tree = ast.parse("".join(linecache.getlines(filename)))
    except (SyntaxError, ValueError):
        return None
    for node in ast.walk(tree):
        if isinstance(node, ast.Assert) and node.lineno == lineno:
            test = node.test
            return test.lineno, test.end_lineno, test.col_offset, test.end_col_offset
    return None


def headline(exc, tb=None):
    """Line 1: "Type: first line of the message"."""
    if tb is None:
        tb = exc.__traceback__
    name = type(exc).__qualname__
    first = ""
    for part in _message_text(exc).splitlines():
        if part.strip():
            first = part.strip()
            break
    if not first and isinstance(exc, AssertionError):
        first = _asserted_source(tb)
    return name + ": " + first if first else name


def defuse(text):
    """`text` without the letters "line" in a row, looking the same."""
    return text.replace("line", "l" + _WORD_JOINER + "ine")


def failure_line(exc, tb, test_file):
    """The line in `test_file` of the innermost traceback frame there, or None."""
    found = None
    known = {}
    while tb is not None:
        filename = tb.tb_frame.f_code.co_filename
        if filename not in known:
            known[filename] = same_file(filename, test_file)
        if known[filename]:
            found = tb.tb_lineno
        tb = tb.tb_next
    if found is None and isinstance(exc, SyntaxError) and exc.lineno:
        if same_file(exc.filename, test_file):
            found = exc.lineno
    return found


def _location(shown, lineno):
    shown = shown.replace("\r", "\\r").replace("\n", "\\n")
    if lineno:
        return "    at %s, line %d" % (shown, lineno)
    return "    at %s, line unknown" % shown


def failure_text(failures, shown, test_file, fallback_line, captured):
    """The error text for a failed test.

    failures: list of (exception, traceback) or (message, None), the first being the cause,
    where a message is a failure without an exception, with `text` and `lineno`;
    shown: the test file as given to `run`; test_file: its path for frame matching;
    fallback_line: the line to name when no frame lies in the test file (the test's `def`);
    captured: list of (heading, text) of the test's output.
    """
    first, first_tb = failures[0]
    if not isinstance(first, BaseException):
        head = first.text.splitlines()[0] if first.text else "test failed"
        lineno = first.lineno
        body = first.text.partition("\n")[2]
    else:
        head = headline(first, first_tb)
        lineno = failure_line(first, first_tb, test_file) if test_file else None
        body = format_exception(first, first_tb)
    if lineno is None:
        lineno = fallback_line
    parts = [defuse(head), "\n", _location(shown, lineno), "\n"]
    if body:
        parts.append(body if body.endswith("\n") else body + "\n")
    for exc, tb in failures[1:]:
        parts.append("----- further error -----\n")
        if not isinstance(exc, BaseException):
            parts.append(exc.text + "\n")
        else:
            parts.append(format_exception(exc, tb))
    for heading, text in captured:
        if text:
            parts.append("----- %s -----\n" % heading)
            parts.append(text if text.endswith("\n") else text + "\n")
    return "".join(parts).rstrip("\n")

"""The MCP server's tools: `run_tests` and `read_failure_report`, their descriptions and handlers.

Both work in the project root, the server's working directory, and reach nothing outside it:
test paths are checked before qlx starts, and the failure report is read only as a regular file
of the root. What they hand back is bounded so that every client can take the reply, whatever
qlx printed or the report holds.
"""

import contextlib
import gc
import os

from quarnelox_py._mcp_bounds import (RESERVE, SHORT_TEXT_LIMIT, TEXT_LIMIT, cut_text,
                                      fit_document)
from quarnelox_py._mcp_json_text import COMPACT, INDENTED, parse_json, sendable, text_size
from quarnelox_py._mcp_paths import path_refusal, shown
from quarnelox_py._mcp_protocol import REPLY_LIMIT
from quarnelox_py._mcp_qlx import find_qlx, run_qlx
from quarnelox_py._mcp_report import REPORT_FILE, ReportRefused, parse_report, read_report

TOOLS = [
    {
        "name": "run_tests",
        "title": "Run tests with qlx",
        "description": (
            "Runs the project's tests with qlx (`qlx --json`) in the project root and returns "
            "the JSON run document (`ok`, `summary`, and one row per test with its `error` "
            "text) and qlx's exit status: 0 all passed, 1 a test failed, 2 the tests could not "
            "be collected. The call is reported as an error (isError) whenever the run is not "
            "ok: a test failed, or the tests could not be collected (the document's "
            "`error.message` says why). Texts longer than 64 KiB (an error, a test's name) are "
            "cut in the reply, and a very large run leaves rows out (it says how many); the "
            "whole texts of failed tests are in the failure report. One run at a time: further "
            "calls wait their turn, and cancelling a call ends its run and every process it "
            "started."),
        "inputSchema": {
            "type": "object",
            "properties": {
                "paths": {
                    "type": "array",
                    "items": {"type": "string"},
                    "description": (
                        "Test files or folders of the project, relative to the project root "
                        "(an absolute path must lie inside it). Each must stay inside the "
                        "project once `..` and links are resolved, may not be empty or begin "
                        "with \"-\" or \"@\", and joined to the project root must be shorter "
                        "than 4096 bytes; a refused path makes the call an error and nothing "
                        "runs. A test id such as tests/test_a.py::test_x is not a path and is "
                        "refused: give its file. Without paths, qlx finds the tests itself."),
                },
                "compat": {
                    "type": "boolean",
                    "description": (
                        "true: pytest collects and runs the tests, for suites that need "
                        "fixtures, conftest.py, xfail or plugins (slower). false (the default): "
                        "qlx's own collector and runner, which run test functions, test "
                        "classes and unittest cases without pytest."),
                },
            },
            "additionalProperties": False,
        },
    },
    {
        "name": "read_failure_report",
        "title": "Read the qlx failure report",
        "description": (
            "Returns the failure report .qelox_report.json of the project root: when it was "
            "written (`timestamp`), how many tests ran and failed, and each failed test with "
            "its file, line, error text and the source lines around that line. qlx writes it "
            "after a run in which a test failed and leaves it as it is after a run without "
            "failures, so it describes the last run that had failures, which may be older "
            "than the last run: compare its timestamp. Texts longer than 64 KiB are cut in the "
            "reply, and a very large report leaves failures out (it says how many). A report "
            "that is a link, not a regular file, larger than 16 MiB, nested deeper than 128 "
            "levels, denser than qlx writes it (more than one value per 16 bytes or one object "
            "member per 21), or holding a number that JSON cannot carry (such as 1e400 or an "
            "integer of more than 309 digits) or more than 65536 numbers with a fraction or an "
            "exponent is refused."),
        "inputSchema": {"type": "object", "properties": {}, "additionalProperties": False},
    },
]


class ToolArgumentError(Exception):
    pass


def text_result(texts, is_error=False):
    return {"content": [{"type": "text", "text": t} for t in texts], "isError": is_error}


@contextlib.contextmanager
def _collector_paused():
    """The cyclic garbage collector paused: it would go through the millions of containers of
    a large document again and again while they are made. A document holds no cycles, so it
    is freed all the same once it is dropped."""
    collecting = gc.isenabled()
    gc.disable()
    try:
        yield
    finally:
        if collecting:
            gc.enable()


def _check_arguments(arguments, allowed):
    if not isinstance(arguments, dict):
        raise ToolArgumentError("arguments must be an object")
    unknown = sorted(set(arguments) - set(allowed))
    if unknown:
        raise ToolArgumentError("unknown argument(s): %s; expected only: %s"
                                % (cut_text(", ".join(shown(u) for u in unknown),
                                            SHORT_TEXT_LIMIT),
                                   ", ".join(allowed) or "none"))


def _left_out_note(left_out, total, what, counter):
    return ("%d of %d %s are left out of this reply to keep it small; %s counts them all"
            % (left_out, total, what, counter))


def _run_reply(status, out, err):
    """The reply to a finished run: its document bounded, qlx's status, its standard error.
    A document that does not fit even so, or holds a number that JSON cannot carry, is shown
    by its beginning as qlx printed it."""
    status_text = "qlx exit status: %d" % status
    stderr = err.decode("utf-8", "replace").strip()
    stderr_texts = ["qlx standard error:\n" + cut_text(stderr, TEXT_LIMIT)] if stderr else []
    budget = REPLY_LIMIT - RESERVE - sum(map(text_size, [status_text] + stderr_texts))
    document = parse_json(out)
    shown_document, left_out, total = None, 0, 0
    if isinstance(document, dict):
        try:
            shown_document, left_out, total = fit_document(
                document, ("data", "results"), budget, COMPACT, failed_first=True)
        except ValueError:
            pass
    if shown_document is None:
        shown_document = (cut_text(out.decode("utf-8", "replace"), TEXT_LIMIT) if out.strip()
                          else "qlx printed no run document")
    notes = [_left_out_note(left_out, total, "rows", "the summary")] if left_out else []
    ok = isinstance(document, dict) and document.get("ok") is True
    return text_result([shown_document, status_text] + notes + stderr_texts, is_error=not ok)


def tool_run_tests(arguments, control):
    _check_arguments(arguments, ("paths", "compat"))
    paths = arguments.get("paths", [])
    if paths is None:
        paths = []
    if not isinstance(paths, list) or not all(isinstance(p, str) for p in paths):
        raise ToolArgumentError("paths must be an array of strings")
    compat = arguments.get("compat", False)
    if compat is None:
        compat = False
    if not isinstance(compat, bool):
        raise ToolArgumentError("compat must be a boolean")
    root = os.path.realpath(os.getcwd())
    for path in paths:
        why = path_refusal(root, path)
        if why:
            raise ToolArgumentError("%s: %s" % (shown(path), why))
    qlx = find_qlx()
    if not qlx:
        return text_result(["qlx was not found: set QLX_BIN to the qlx program or put qlx "
                            "on PATH"], is_error=True)
    argv = [qlx, "--json"]
    if compat:
        argv.append("--compat")
    for path in paths:
        argv += ["-p", path]
    try:
        done = run_qlx(argv, root, control)
    except OSError as exc:
        return text_result(["cannot start qlx (%s): %s" % (qlx, exc)], is_error=True)
    if done is None:
        return None
    with _collector_paused():
        return _run_reply(*done)


def tool_read_failure_report(arguments, control):
    _check_arguments(arguments, ())
    root = os.getcwd()
    try:
        data = read_report(root)
    except ReportRefused as exc:
        return text_result([str(exc)], is_error=True)
    if data is None:
        return text_result(["There is no failure report (%s) in %s: qlx writes it after a run "
                            "in which a test failed." % (REPORT_FILE, root)])
    with _collector_paused():
        return _report_reply(data)


def _report_reply(data):
    """The reply that shows the failure report `data` (bytes), bounded."""
    try:
        report = parse_report(data)
    except ReportRefused as exc:
        return text_result([str(exc)], is_error=True)
    if not isinstance(report, dict):
        return text_result(["%s is not a JSON object; it begins with:\n%s"
                            % (REPORT_FILE, cut_text(data.decode("utf-8", "replace"),
                                                     TEXT_LIMIT, REPORT_FILE))], is_error=True)
    when = report.get("timestamp")
    header = sendable(
        "Failure report written at %s. It describes the last run that had failures, which "
        "may be older than the last run: a run without failures leaves it as it is."
        % (cut_text(when, SHORT_TEXT_LIMIT, REPORT_FILE) if isinstance(when, str)
           else "an unknown time"))
    budget = REPLY_LIMIT - RESERVE - text_size(header)
    # The report's numbers are those that parse_report let through: each can be written.
    shown_report, left_out, total = fit_document(
        report, ("failures",), budget, INDENTED, failed_first=False, whole_in=REPORT_FILE)
    if shown_report is None:
        return text_result(["%s holds more beside its failures than a reply can carry"
                            % REPORT_FILE], is_error=True)
    notes = [_left_out_note(left_out, total, "failures", "failed_count")] if left_out else []
    return text_result([header, shown_report] + notes)


TOOL_HANDLERS = {"run_tests": tool_run_tests, "read_failure_report": tool_read_failure_report}

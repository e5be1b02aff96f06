"""Model Context Protocol server for qlx over standard input and output.

Run as `python -m quarnelox_py.mcp_server` in the project root (what `qlx mcp` does). Messages
are JSON-RPC 2.0, one per line. Tools: `run_tests` runs `qlx --json` in the project root and
returns the run document; `read_failure_report` returns `.qelox_report.json`. The server ends
only when its input ends.
"""

import json
import os
import shutil
import subprocess
import sys

from quarnelox_py import __version__

SERVER_NAME = "quarnelox_py"
# Newest first; a client asking for another version gets the newest.
PROTOCOL_VERSIONS = ("2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05")
REPORT_FILE = ".qelox_report.json"

PARSE_ERROR = -32700
INVALID_REQUEST = -32600
METHOD_NOT_FOUND = -32601
INVALID_PARAMS = -32602
INTERNAL_ERROR = -32603

# Arguments that qlx reads wherever they stand, even as the value of -p: a test path equal
# to one of them would change what the run does.
QLX_SCANNED_WORDS = frozenset(("-h", "--help", "-w", "--watch", "--compat"))

TOOLS = [
    {
        "name": "run_tests",
        "title": "Run tests with qlx",
        "description": (
            "Runs the project's tests with qlx (`qlx --json`) in the project root and returns "
            "the JSON run document and qlx's exit status (0: all passed, 1: a test failed). "
            "Without paths, qlx finds the tests itself."),
        "inputSchema": {
            "type": "object",
            "properties": {
                "paths": {
                    "type": "array",
                    "items": {"type": "string"},
                    "description": "Test files or folders, relative to the project root.",
                },
                "compat": {
                    "type": "boolean",
                    "description": "Let pytest collect and run the tests (fixtures, conftest).",
                },
            },
            "additionalProperties": False,
        },
    },
    {
        "name": "read_failure_report",
        "title": "Read the qlx failure report",
        "description": (
            "Returns the failure report that qlx writes after a run with failures "
            "(.qelox_report.json in the project root): each failed test with its file, line, "
            "error and source context."),
        "inputSchema": {"type": "object", "properties": {}, "additionalProperties": False},
    },
]


class ToolArgumentError(Exception):
    pass


def find_qlx():
    """The qlx program: $QLX_BIN, else `qlx` on PATH; None when there is none."""
    configured = os.environ.get("QLX_BIN")
    if configured:
        return configured
    return shutil.which("qlx")


def text_result(texts, is_error=False):
    return {"content": [{"type": "text", "text": t} for t in texts], "isError": is_error}


def _check_arguments(arguments, allowed):
    if not isinstance(arguments, dict):
        raise ToolArgumentError("arguments must be an object")
    unknown = sorted(set(arguments) - set(allowed))
    if unknown:
        raise ToolArgumentError("unknown argument(s): %s; expected only: %s"
                                % (", ".join(unknown), ", ".join(allowed) or "none"))


def tool_run_tests(arguments):
    _check_arguments(arguments, ("paths", "compat"))
    paths = arguments.get("paths", [])
    if paths is None:
        paths = []
    if not isinstance(paths, list) or not all(isinstance(p, str) for p in paths):
        raise ToolArgumentError("paths must be an array of strings")
    for path in paths:
        if path in QLX_SCANNED_WORDS:
            raise ToolArgumentError("%r is a qlx option, not a test path; write ./%s for a "
                                    "file of that name" % (path, path))
        if "\0" in path:
            raise ToolArgumentError("a test path cannot contain a NUL character")
    compat = arguments.get("compat", False)
    if compat is None:
        compat = False
    if not isinstance(compat, bool):
        raise ToolArgumentError("compat must be a boolean")
    qlx = find_qlx()
    if not qlx:
        return text_result(["qlx was not found: set QLX_BIN to the qlx program or put qlx "
                            "on PATH"], is_error=True)
    argv = [qlx, "--json"]
    if compat:
        argv.append("--compat")
    for path in paths:
        argv += ["-p", path]  # "-p" keeps a path that starts with "-" a path
    try:
        done = subprocess.run(argv, cwd=os.getcwd(), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    except OSError as exc:
        return text_result(["cannot start qlx (%s): %s" % (qlx, exc)], is_error=True)
    document = done.stdout.decode("utf-8", "replace")
    texts = [document if document.strip() else "qlx printed no run document",
             "qlx exit status: %d" % done.returncode]
    stderr = done.stderr.decode("utf-8", "replace").strip()
    if stderr:
        texts.append("qlx standard error:\n" + stderr)
    # A run with failing tests is a successful tool call; only a run without a document is not.
    return text_result(texts, is_error=not document.strip())


def tool_read_failure_report(arguments):
    _check_arguments(arguments, ())
    path = os.path.join(os.getcwd(), REPORT_FILE)
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return text_result(["There is no failure report (%s) in %s: qlx writes it after a run "
                            "in which a test failed." % (REPORT_FILE, os.getcwd())])
    except OSError as exc:
        return text_result(["cannot read %s: %s" % (path, exc)], is_error=True)
    return text_result([data.decode("utf-8", "replace")])


TOOL_HANDLERS = {"run_tests": tool_run_tests, "read_failure_report": tool_read_failure_report}


class RpcError(Exception):
    def __init__(self, code, message):
        super().__init__(message)
        self.code = code
        self.message = message


def handle_initialize(params):
    requested = params.get("protocolVersion")
    version = requested if requested in PROTOCOL_VERSIONS else PROTOCOL_VERSIONS[0]
    return {
        "protocolVersion": version,
        "capabilities": {"tools": {"listChanged": False}},
        "serverInfo": {"name": SERVER_NAME, "version": __version__},
    }


def handle_tools_call(params):
    name = params.get("name")
    if not isinstance(name, str):
        raise RpcError(INVALID_PARAMS, "tools/call needs the tool's name")
    handler = TOOL_HANDLERS.get(name)
    if handler is None:
        raise RpcError(INVALID_PARAMS, "unknown tool: %s" % name)
    arguments = params.get("arguments")
    if arguments is None:
        arguments = {}
    try:
        return handler(arguments)
    except ToolArgumentError as exc:
        return text_result(["invalid arguments for %s: %s" % (name, exc)], is_error=True)


METHODS = {
    "initialize": handle_initialize,
    "ping": lambda params: {},
    "tools/list": lambda params: {"tools": TOOLS},
    "tools/call": handle_tools_call,
}


def _error(msg_id, code, message):
    return {"jsonrpc": "2.0", "id": msg_id, "error": {"code": code, "message": message}}


def handle_message(message):
    """The response to one JSON-RPC message, or None for a notification or a response."""
    if not isinstance(message, dict):
        return _error(None, INVALID_REQUEST, "a message must be a JSON object")
    has_id = "id" in message
    msg_id = message.get("id")
    if has_id and msg_id is not None and (
            isinstance(msg_id, bool) or not isinstance(msg_id, (str, int, float))):
        return _error(None, INVALID_REQUEST, "id must be a string or a number")
    method = message.get("method")
    if method is None and ("result" in message or "error" in message):
        return None  # a response to a request of ours: we send none
    if message.get("jsonrpc") != "2.0" or not isinstance(method, str):
        return _error(msg_id if has_id else None, INVALID_REQUEST,
                      "not a JSON-RPC 2.0 request")
    if not has_id:
        return None  # notifications (notifications/initialized, cancelled, ...) need no answer
    params = message.get("params", {})
    if params is None:
        params = {}
    handler = METHODS.get(method)
    if handler is None:
        return _error(msg_id, METHOD_NOT_FOUND, "method not found: %s" % method)
    if not isinstance(params, dict):
        return _error(msg_id, INVALID_PARAMS, "params must be an object")
    try:
        result = handler(params)
    except RpcError as exc:
        return _error(msg_id, exc.code, exc.message)
    except Exception as exc:  # never let one request end the server
        return _error(msg_id, INTERNAL_ERROR, "internal error: %s" % exc)
    return {"jsonrpc": "2.0", "id": msg_id, "result": result}


def handle_line(line):
    """The response (object, list or None) to one line of input."""
    try:
        message = json.loads(line)
    except (ValueError, RecursionError) as exc:
        return _error(None, PARSE_ERROR, "parse error: %s" % exc)
    if isinstance(message, list):
        if not message:
            return _error(None, INVALID_REQUEST, "an empty batch")
        responses = [r for r in (handle_message(m) for m in message) if r is not None]
        return responses or None
    return handle_message(message)


def serve(stdin, stdout):
    for raw in stdin:
        if not raw.strip():
            continue
        try:
            response = handle_line(raw.decode("utf-8"))
        except UnicodeDecodeError as exc:
            response = _error(None, PARSE_ERROR, "parse error: not UTF-8 (%s)" % exc)
        except Exception as exc:
            response = _error(None, INTERNAL_ERROR, "internal error: %s" % exc)
        if response is None:
            continue
        try:
            data = json.dumps(response, ensure_ascii=False).encode("utf-8", "backslashreplace")
            stdout.write(data + b"\n")
            stdout.flush()
        except (OSError, ValueError):
            pass  # the client has gone; keep reading until the input ends


def main():
    stdin = sys.stdin.buffer
    stdout = sys.stdout.buffer
    # Only protocol messages may reach standard output.
    sys.stdout = sys.stderr
    try:
        serve(stdin, stdout)
    except KeyboardInterrupt:
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())

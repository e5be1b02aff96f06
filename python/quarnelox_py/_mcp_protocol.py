"""JSON-RPC 2.0 as the MCP server speaks it: lines in, requests out, and replies as lines.

Every reply is strict JSON (never NaN or Infinity) on one line. A request's `id` must be a
text or an integer; anything else makes the message an invalid request answered with id null.
A line may hold at most LINE_LIMIT bytes; a longer one is a parse error, with id null too.
"""

import json

PARSE_ERROR = -32700
INVALID_REQUEST = -32600
METHOD_NOT_FOUND = -32601
INVALID_PARAMS = -32602
INTERNAL_ERROR = -32603
LINE_LIMIT = 16 * 1024 * 1024  # bytes of one input line, its line feed not counted


class RpcError(Exception):
    def __init__(self, code, message, msg_id=None):
        super().__init__(message)
        self.code = code
        self.message = message
        self.msg_id = msg_id


class Request:
    """A request (with `msg_id`) or a notification (`notification` true) read from a message."""

    def __init__(self, msg_id, method, params, notification):
        self.msg_id = msg_id
        self.method = method
        self.params = params
        self.notification = notification


def error_reply(msg_id, code, message):
    return {"jsonrpc": "2.0", "id": msg_id, "error": {"code": code, "message": message}}


def result_reply(msg_id, result):
    return {"jsonrpc": "2.0", "id": msg_id, "result": result}


def valid_id(msg_id):
    """Whether `msg_id` may identify a request: a text or an integer (not a boolean)."""
    return isinstance(msg_id, str) or (isinstance(msg_id, int) and not isinstance(msg_id, bool))


def read_line(line):
    """The messages of one input line (bytes) and whether they came as a batch. Raises RpcError
    for a line that is not UTF-8 JSON or is an empty batch."""
    try:
        value = json.loads(line.decode("utf-8"))
    except UnicodeDecodeError as exc:
        raise RpcError(PARSE_ERROR, "parse error: not UTF-8 (%s)" % exc)
    except (ValueError, RecursionError) as exc:
        raise RpcError(PARSE_ERROR, "parse error: %s" % exc)
    if not isinstance(value, list):
        return [value], False
    if not value:
        raise RpcError(INVALID_REQUEST, "an empty batch")
    return value, True


def too_long_line_reply():
    """The reply to a line of more than LINE_LIMIT bytes."""
    return error_reply(None, PARSE_ERROR,
                       "parse error: the line is longer than %d MiB" % (LINE_LIMIT >> 20))


def read_message(message):
    """The Request in one message, or None for a response (this server sends no request).
    Raises RpcError, with the id to answer, for a message that is no valid request."""
    if not isinstance(message, dict):
        raise RpcError(INVALID_REQUEST, "a message must be a JSON object")
    has_id = "id" in message
    msg_id = message.get("id")
    if has_id and not valid_id(msg_id):
        raise RpcError(INVALID_REQUEST, "id must be a string or an integer")
    method = message.get("method")
    if method is None and ("result" in message or "error" in message):
        return None
    if message.get("jsonrpc") != "2.0" or not isinstance(method, str):
        raise RpcError(INVALID_REQUEST, "not a JSON-RPC 2.0 request", msg_id)
    params = message.get("params")
    return Request(msg_id, method, {} if params is None else params, not has_id)


def encode_reply(reply):
    """One reply (object or list of objects) as a line of UTF-8 JSON."""
    try:
        text = json.dumps(reply, ensure_ascii=False, allow_nan=False, separators=(",", ":"))
    except ValueError:
        msg_id = reply.get("id") if isinstance(reply, dict) else None
        return encode_reply(error_reply(msg_id, INTERNAL_ERROR, "the reply is not JSON"))
    try:
        return text.encode("utf-8") + b"\n"
    except UnicodeEncodeError:  # a lone surrogate from the client: escaped, it is valid JSON
        return json.dumps(reply, allow_nan=False, separators=(",", ":")).encode("ascii") + b"\n"

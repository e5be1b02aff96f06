"""JSON-RPC 2.0 as the MCP server speaks it: lines in, requests out, and replies as lines.

Every reply is strict JSON (never NaN or Infinity) on one line of less than REPLY_LIMIT bytes.
A request's `id` must be a text or an integer that takes at most ID_LIMIT bytes as a reply
writes it; anything else makes the message an invalid request answered with id null. A line may
hold at most LINE_LIMIT bytes; a longer one is a parse error, with id null too.
"""

import json

PARSE_ERROR = -32700
INVALID_REQUEST = -32600
METHOD_NOT_FOUND = -32601
INVALID_PARAMS = -32602
INTERNAL_ERROR = -32603
LINE_LIMIT = 16 * 1024 * 1024  # bytes of one input line, its line feed not counted
REPLY_LIMIT = 4 * 1024 * 1024  # bytes that an output line, its line feed included, stays under
ID_LIMIT = 2 * 1024  # bytes of a request's id as a reply writes it
LEFT_OUT_OF_BATCH = ("the replies to this batch passed %d MiB, so this one is left out: send "
                     "fewer requests in a batch" % (REPLY_LIMIT >> 20))
BATCH_TOO_LARGE = ("the replies to this batch passed %d MiB, even with each replaced by a short "
                   "error: send fewer requests in a batch" % (REPLY_LIMIT >> 20))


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
    if has_id and len(_json_bytes(msg_id)) > ID_LIMIT:
        raise RpcError(INVALID_REQUEST, "id takes more than %d KiB" % (ID_LIMIT >> 10))
    method = message.get("method")
    if method is None and ("result" in message or "error" in message):
        return None
    if message.get("jsonrpc") != "2.0" or not isinstance(method, str):
        raise RpcError(INVALID_REQUEST, "not a JSON-RPC 2.0 request", msg_id)
    params = message.get("params")
    return Request(msg_id, method, {} if params is None else params, not has_id)


def _json_bytes(value):
    """`value` as compact UTF-8 JSON. A lone surrogate, which UTF-8 cannot carry, is written as
    its JSON escape (\\udxxx) and everything else as UTF-8. Raises ValueError for NaN or
    Infinity."""
    return json.dumps(value, ensure_ascii=False, allow_nan=False,
                      separators=(",", ":")).encode("utf-8", "backslashreplace")


def _encoded(reply):
    """One reply object as UTF-8 JSON; a reply that is not strict JSON becomes an internal
    error under its id."""
    try:
        return _json_bytes(reply)
    except ValueError:
        return _json_bytes(error_reply(reply.get("id"), INTERNAL_ERROR, "the reply is not JSON"))


def _left_out(msg_id):
    """The short error that stands for the reply to `msg_id` in a batch's line."""
    return _json_bytes(error_reply(msg_id, INTERNAL_ERROR, LEFT_OUT_OF_BATCH))


class ReplyLine:
    """The replies to one input line, taken as they are made, and the output line that answers
    it: its one reply, or for a batch the list of its replies. A batch's line holds less than
    REPLY_LIMIT bytes: a reply that would take it past the limit, after the replies before it,
    is replaced by a short error under its own id (LEFT_OUT_OF_BATCH), and a batch that does
    not fit even so is answered with one error, id null (BATCH_TOO_LARGE). Each reply is
    written once, when it is taken, and the text of one that cannot fit beside those before it
    is not kept, however large the replies would be together."""

    def __init__(self, batch):
        self.batch = batch
        self._ids = []
        self._sizes = []
        self._texts = []  # each reply's text, or None for one left out as it came
        self._held = 0  # bytes of the texts kept

    def __len__(self):
        return len(self._texts)

    def add(self, reply):
        """Takes the next reply (an object)."""
        text = _encoded(reply)
        msg_id = reply.get("id")
        if (self.batch and self._held + len(text) >= REPLY_LIMIT
                and len(text) > len(_left_out(msg_id))):
            self._texts.append(None)
        else:
            self._texts.append(text)
            self._held += len(text)
        self._ids.append(msg_id)
        self._sizes.append(len(text))

    def line(self):
        """The output line; at least one reply must have been taken."""
        if not self.batch:
            return self._texts[0] + b"\n"
        framing = len(self._texts) + 2  # commas, brackets and the line feed
        if None not in self._texts and self._held + framing < REPLY_LIMIT:
            return b"[" + b",".join(self._texts) + b"]\n"
        errors = [len(_left_out(msg_id)) for msg_id in self._ids]
        room = REPLY_LIMIT - 1 - framing - sum(
            error if text is None else min(size, error)
            for text, size, error in zip(self._texts, self._sizes, errors))
        if room < 0:
            return _json_bytes(error_reply(None, INTERNAL_ERROR, BATCH_TOO_LARGE)) + b"\n"
        kept = []
        for msg_id, text, size, error in zip(self._ids, self._texts, self._sizes, errors):
            extra = size - error  # what the whole reply takes beyond its error
            if text is None or extra > room:
                kept.append(_left_out(msg_id))
                continue
            room -= max(extra, 0)
            kept.append(text)
        return b"[" + b",".join(kept) + b"]\n"

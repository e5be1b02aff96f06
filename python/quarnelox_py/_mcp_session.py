"""The MCP server's session: it keeps reading requests while tool calls run, one at a time.

The thread that reads standard input answers initialize, ping, tools/list and every error at
once; tool calls go to one worker thread and run in their order. The messages of a batch are
taken in their order, so a notifications/cancelled finds a call made before it in the same
batch. A cancel for a queued or running call drops it: a running qlx is ended with everything
it started, and no reply is sent for that id. The end of input and SIGTERM, SIGINT or SIGHUP
end every run the same way and end the session, whether or not the client reads its replies.
"""

import collections
import os
import queue
import select
import signal
import threading

from quarnelox_py import __version__
from quarnelox_py._mcp_protocol import (INTERNAL_ERROR, INVALID_PARAMS, INVALID_REQUEST,
                                        METHOD_NOT_FOUND, ReplyLine, RpcError, error_reply,
                                        read_line, read_message, result_reply,
                                        too_long_line_reply, valid_id)
from quarnelox_py._mcp_bounds import SHORT_TEXT_LIMIT, cut_text
from quarnelox_py._mcp_qlx import RunControl
from quarnelox_py._mcp_stdio import TOO_LONG, ReplyWriter, read_lines
from quarnelox_py._mcp_tools import TOOL_HANDLERS, TOOLS, ToolArgumentError, text_result

SERVER_NAME = "quarnelox_py"
# Newest first; a client asking for another version gets the newest.
PROTOCOL_VERSIONS = ("2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05")
STOP_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
WORKER_JOIN_SECONDS = 10  # a cancelled run ends within STOP_SECONDS, well within this
FLUSH_SECONDS = 0.5  # what the replies still waiting at the end get to reach a client that reads


class _Job:
    """The tool calls of one input line, and the ReplyLine that holds the replies to the rest
    of it (for a batch)."""

    def __init__(self, calls, replies):
        self.calls = calls
        self.replies = replies


def _take(counter, key):
    counter[key] -= 1
    if counter[key] <= 0:
        del counter[key]


class Session:
    """One client's conversation; replies go to the ReplyWriter `out`."""

    def __init__(self, out):
        self._out = out
        self._lock = threading.Lock()  # guards the four members below
        self._queued = collections.Counter()  # ids of the calls waiting for the worker
        self._dropped = collections.Counter()  # ids of waiting calls cancelled before their turn
        self._running = None  # (id, RunControl) of the call in progress
        self._stopping = False
        self._initialized = False
        self._methods = {
            "initialize": self._initialize,
            "ping": lambda params, control: {},
            "tools/list": lambda params, control: {"tools": TOOLS},
            "tools/call": self._tools_call,
        }
        self._jobs = queue.Queue()
        self._worker = threading.Thread(target=self._work, name="mcp-tool-calls", daemon=True)
        self._worker.start()

    def take_line(self, line):
        """Handles one input line (bytes without its line feed)."""
        try:
            messages, batch = read_line(line)
        except RpcError as exc:
            self._send_one(error_reply(None, exc.code, exc.message))
            return
        replies = ReplyLine(batch)
        calls = []
        for message in messages:
            try:
                request = read_message(message)
            except RpcError as exc:
                replies.add(error_reply(exc.msg_id, exc.code, exc.message))
                continue
            if request is None:
                continue
            if request.notification:
                self._notified(request)
            elif request.method == "tools/call" and self._initialized:
                with self._lock:
                    self._queued[request.msg_id] += 1
                calls.append(request)
            else:
                replies.add(self._answer(request, None))
        if not calls:
            self._send(replies)
            return
        self._jobs.put(_Job(calls, replies))

    def take_too_long_line(self):
        """Answers a line that was too long to be read."""
        self._send_one(too_long_line_reply())

    def stop(self):
        """Ends the call in progress with its run, drops the waiting ones, and waits for the
        worker to finish."""
        with self._lock:
            self._stopping = True
            if self._running is not None:
                self._running[1].cancel()
        self._jobs.put(None)
        self._worker.join(WORKER_JOIN_SECONDS)

    def _send(self, replies):
        if replies:
            self._out.put(replies.line())

    def _send_one(self, reply):
        replies = ReplyLine(False)
        replies.add(reply)
        self._send(replies)

    def _notified(self, request):
        if request.method != "notifications/cancelled" or not isinstance(request.params, dict):
            return
        msg_id = request.params.get("requestId")
        if not valid_id(msg_id):
            return
        with self._lock:
            if self._running is not None and self._running[0] == msg_id:
                self._running[1].cancel()
            elif self._dropped[msg_id] < self._queued[msg_id]:
                self._dropped[msg_id] += 1

    def _answer(self, request, control):
        """The reply to a request, or None for a tool call that was cancelled."""
        handler = self._methods.get(request.method)
        if handler is None:
            return error_reply(request.msg_id, METHOD_NOT_FOUND,
                               "method not found: %s"
                               % cut_text(request.method, SHORT_TEXT_LIMIT))
        if not self._initialized and request.method not in ("initialize", "ping"):
            return error_reply(request.msg_id, INVALID_REQUEST,
                               "the session is not initialized: send initialize first")
        if not isinstance(request.params, dict):
            return error_reply(request.msg_id, INVALID_PARAMS, "params must be an object")
        try:
            result = handler(request.params, control)
        except RpcError as exc:
            return error_reply(request.msg_id, exc.code, exc.message)
        except Exception as exc:  # never let one request end the server
            return error_reply(request.msg_id, INTERNAL_ERROR, "internal error: %s" % exc)
        return None if result is None else result_reply(request.msg_id, result)

    def _initialize(self, params, control):
        requested = params.get("protocolVersion")
        self._initialized = True
        return {
            "protocolVersion": requested if requested in PROTOCOL_VERSIONS
            else PROTOCOL_VERSIONS[0],
            "capabilities": {"tools": {"listChanged": False}},
            "serverInfo": {"name": SERVER_NAME, "version": __version__},
        }

    def _tools_call(self, params, control):
        name = params.get("name")
        if not isinstance(name, str):
            raise RpcError(INVALID_PARAMS, "tools/call needs the tool's name")
        handler = TOOL_HANDLERS.get(name)
        if handler is None:
            raise RpcError(INVALID_PARAMS,
                           "unknown tool: %s" % cut_text(name, SHORT_TEXT_LIMIT))
        arguments = params.get("arguments")
        try:
            return handler({} if arguments is None else arguments, control)
        except ToolArgumentError as exc:
            return text_result(["invalid arguments for %s: %s" % (name, exc)], is_error=True)

    def _work(self):
        while True:
            job = self._jobs.get()
            if job is None:
                return
            for call in job.calls:
                control = RunControl()
                with self._lock:
                    _take(self._queued, call.msg_id)
                    if self._dropped[call.msg_id]:
                        _take(self._dropped, call.msg_id)
                        continue
                    if self._stopping:
                        continue
                    self._running = (call.msg_id, control)
                reply = self._answer(call, control)
                with self._lock:
                    self._running = None
                if reply is not None and not control.cancelled():
                    job.replies.add(reply)
            if not self._stopping:
                self._send(job.replies)


def _note_signal(signum, frame):
    """The stop signals only wake the reading loop, through the wakeup descriptor."""


def serve(in_fd, out_fd):
    """Serves one session: requests from the descriptor `in_fd`, replies to the descriptor
    `out_fd`, until the input ends (exit status 0) or a stop signal arrives (128 plus its
    number). Every run still going is ended first, and the replies still waiting get
    FLUSH_SECONDS to be written."""
    wake_read, wake_write = os.pipe()
    os.set_blocking(wake_write, False)
    signal.set_wakeup_fd(wake_write)
    for signum in STOP_SIGNALS:
        signal.signal(signum, _note_signal)
    out = ReplyWriter(out_fd)
    session = Session(out)
    try:
        for line in read_lines(in_fd, wake_read, out):
            if line is TOO_LONG:
                session.take_too_long_line()
            elif line.strip():
                session.take_line(line)
    finally:
        session.stop()
        out.close(FLUSH_SECONDS)
    signals = os.read(wake_read, 1) if select.select([wake_read], [], [], 0)[0] else b""
    return 128 + signals[0] if signals else 0

"""The MCP server's standard streams: input lines of bounded length, and replies written from a
thread of their own, so that a client that stops reading never holds up the session.

Input is read in chunks of READ_SIZE bytes, and a line longer than LINE_LIMIT is never held:
it is reported once and skipped to its end. While more than BACKLOG_LIMIT bytes of replies wait
for the client to read them, no further input is read; a stop signal is still seen meanwhile,
and so is the input's end when the input hangs up (a pipe or a socket).
"""

import os
import queue
import select
import threading

from quarnelox_py._mcp_protocol import LINE_LIMIT

READ_SIZE = 1 << 16
BACKLOG_LIMIT = 16 * 1024 * 1024  # bytes of unread replies past which no input is read
BACKLOG_POLL_MS = 50  # how often a reader held by the backlog looks whether it has shrunk
TOO_LONG = None  # what read_lines yields in place of a line over LINE_LIMIT
_HANGUP = (select.POLLHUP | select.POLLERR | select.POLLNVAL
           | getattr(select, "POLLRDHUP", 0))


class ReplyWriter:
    """Writes reply lines to a descriptor in the order they are put, from a thread of its own.
    Once a write fails (the client has gone), what follows is dropped."""

    def __init__(self, fd):
        self._fd = fd
        self._lines = queue.SimpleQueue()
        self._lock = threading.Lock()
        self._pending = 0  # bytes put and not yet written or dropped
        self._thread = threading.Thread(target=self._write_lines, name="mcp-replies",
                                        daemon=True)
        self._thread.start()

    def put(self, data):
        """Queues the bytes `data` to be written after everything put before; never blocks."""
        with self._lock:
            self._pending += len(data)
        self._lines.put(data)

    def backlogged(self):
        """Whether more than BACKLOG_LIMIT bytes wait to be written."""
        with self._lock:
            return self._pending > BACKLOG_LIMIT

    def close(self, timeout):
        """Waits at most `timeout` seconds for what was put to be written; nothing put after
        this is written."""
        self._lines.put(None)
        self._thread.join(timeout)

    def _write_lines(self):
        broken = False
        while True:
            data = self._lines.get()
            if data is None:
                return
            if not broken:
                try:
                    _write_all(self._fd, data)
                except OSError:
                    broken = True
            with self._lock:
                self._pending -= len(data)


def _write_all(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def _input_ready(poller, in_fd, wake_fd, writer):
    """Waits until `in_fd` may be read (True), or until the reading ends (False): a byte on
    `wake_fd`, or the input hanging up while `writer` is backlogged."""
    while True:
        held = writer.backlogged()
        poller.modify(in_fd, _HANGUP if held else select.POLLIN)
        events = dict(poller.poll(BACKLOG_POLL_MS if held else None))
        if wake_fd in events:
            return False
        if in_fd in events:
            return not held


def read_lines(in_fd, wake_fd, writer):
    """Yields the lines of `in_fd` (bytes without the line feed; a last line without one too),
    and TOO_LONG once in place of each line of more than LINE_LIMIT bytes, until the input ends
    or a byte arrives on `wake_fd`. Holds at most LINE_LIMIT bytes of a line and one chunk; no
    input is read while `writer` is backlogged."""
    poller = select.poll()
    poller.register(wake_fd, select.POLLIN)
    poller.register(in_fd, select.POLLIN)
    line = bytearray()
    skipping = False
    while _input_ready(poller, in_fd, wake_fd, writer):
        chunk = os.read(in_fd, READ_SIZE)
        if not chunk:
            if line:
                yield bytes(line)
            return
        start = 0
        while True:
            end = chunk.find(b"\n", start)
            piece_end = len(chunk) if end < 0 else end
            if not skipping:
                if len(line) + piece_end - start > LINE_LIMIT:
                    skipping = True
                    line = bytearray()
                    yield TOO_LONG
                else:
                    line += chunk[start:piece_end]
            if end < 0:
                break
            if not skipping:
                yield bytes(line)
            line = bytearray()
            skipping = False
            start = end + 1

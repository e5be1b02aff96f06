"""One qlx run for the MCP server, in a process group of its own so that a cancel ends it whole.

The run is started by the thread that serves tool calls; another thread may cancel it at any
time through its `RunControl`. Cancelling sends SIGTERM to the run's process group (qlx and every
test process it started), waits for qlx to end the processes it started and remove its private
folder, and then sends SIGKILL to the group, at once when qlx has ended, after STOP_SECONDS when
it has not.
"""

import os
import selectors
import shutil
import signal
import subprocess
import threading
import time

# What qlx gets from SIGTERM on before its process group is killed: it gives its tests a second
# before it sends SIGKILL to those that outlast SIGTERM, and only then removes its folder; a
# test that leads a group of its own is out of reach of the SIGKILL to qlx's group.
STOP_SECONDS = 5
POLL_SECONDS = 0.05  # how often a running call looks for a cancel
READ_SIZE = 1 << 16


def find_qlx():
    """The qlx program: $QLX_BIN, else `qlx` on PATH; None when there is none."""
    configured = os.environ.get("QLX_BIN")
    if configured:
        return configured
    return shutil.which("qlx")


class RunControl:
    """The cancel switch of one tool call; thread-safe."""

    def __init__(self):
        self._cancelled = threading.Event()

    def cancel(self):
        self._cancelled.set()

    def cancelled(self):
        return self._cancelled.is_set()


def run_qlx(argv, cwd, control):
    """Runs `argv` in `cwd` with no input, in a new session, until it ends or `control` is
    cancelled. Returns (exit status, standard output, standard error), the outputs as bytes, or
    None when cancelled, once the run's process group has been ended and qlx reaped. Raises
    OSError when qlx cannot be started."""
    if control.cancelled():
        return None
    proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True)
    outputs = {proc.stdout: [], proc.stderr: []}
    with selectors.DefaultSelector() as selector:
        for pipe in outputs:
            selector.register(pipe, selectors.EVENT_READ)
        while selector.get_map():
            if control.cancelled():
                _end_group(proc)
                return None
            for key, _ in selector.select(POLL_SECONDS):
                data = os.read(key.fd, READ_SIZE)
                if data:
                    outputs[key.fileobj].append(data)
                else:
                    selector.unregister(key.fileobj)
    while not _ended(proc.pid):
        if control.cancelled():
            _end_group(proc)
            return None
        time.sleep(POLL_SECONDS)
    proc.stdout.close()
    proc.stderr.close()
    return proc.wait(), b"".join(outputs[proc.stdout]), b"".join(outputs[proc.stderr])


def _ended(pid):
    """Whether the child `pid` has ended, without reaping it: while it is not reaped, its
    process group's number cannot be taken by another process."""
    return os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None


def _signal_group(pgid, signum):
    try:
        os.killpg(pgid, signum)
    except ProcessLookupError:
        pass  # the whole group has ended already


def _end_group(proc):
    _signal_group(proc.pid, signal.SIGTERM)
    deadline = time.monotonic() + STOP_SECONDS
    while not _ended(proc.pid) and time.monotonic() < deadline:
        time.sleep(POLL_SECONDS)
    _signal_group(proc.pid, signal.SIGKILL)
    proc.stdout.close()
    proc.stderr.close()
    proc.wait()

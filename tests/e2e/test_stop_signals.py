"""A stop signal sent to qlx while its tests run: every process qlx started ends, its private
temporary folder goes, and qlx ends by that same signal, in a single run and in watch mode."""

import signal
import subprocess

import pytest

from conftest import QLX_BIN, processes_tagged, soon, tag_every_process_started

# Two tests that note their process id in a file and sleep far longer than any wait here: one
# stays in qlx's process group, the other leads a group of its own with a process of its own
# in it.
SLEEPING_TESTS = """\
import os, subprocess, sys, time

def started(name, pid):
    path = os.path.join(os.environ["QLX_E2E_PIDS"], name)
    with open(path + ".tmp", "w") as f:
        f.write(str(pid))
    os.replace(path + ".tmp", path)

def test_sleeps():
    started("plain", os.getpid())
    time.sleep(600)

def test_leads_a_group():
    os.setpgid(0, 0)
    member = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(600)"])
    started("member", member.pid)
    started("leader", os.getpid())
    time.sleep(600)
"""


def with_default_stop_signals():
    """In the child before qlx starts: a test run in the background may have them ignored."""
    for stop in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(stop, signal.SIG_DFL)


STOPS = [
    pytest.param(signal.SIGTERM, (), id="SIGTERM"),
    pytest.param(signal.SIGINT, (), id="SIGINT"),
    pytest.param(signal.SIGTERM, ("--watch",), id="SIGTERM-watch"),
]


@pytest.mark.parametrize("stop,args", STOPS)
def test_a_stop_signal_ends_the_tests_and_their_groups_then_qlx_by_it(project, monkeypatch, stop,
                                                                       args):
    project.write("tests/test_slow.py", SLEEPING_TESTS)
    pids = project.root.parent / "pids"
    pids.mkdir()
    tag = tag_every_process_started(monkeypatch)
    qlx = subprocess.Popen(
        [str(QLX_BIN), *args],
        cwd=project.root,
        env=project.env({"QLX_E2E_PIDS": str(pids)}),
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        preexec_fn=with_default_stop_signals,
    )
    try:
        running = ("plain", "member", "leader")
        assert soon(lambda: all((pids / name).exists() for name in running)), qlx.poll()
        started = {name: int((pids / name).read_text()) for name in running}
        assert set(started.values()) <= set(processes_tagged(tag))
        qlx.send_signal(stop)
        out, err = qlx.communicate(timeout=60)
        assert qlx.returncode == -stop, out + err
        assert soon(lambda: processes_tagged(tag) == []), processes_tagged(tag)
        # The answer files' folder is gone, and nothing is left that could write one.
        assert project.temp_leftovers() == []
        # The ended tests are no failures of a run: no report, no summary.
        assert not project.report.exists()
        assert "Results:" not in out
    finally:
        if qlx.poll() is None:
            qlx.kill()
            qlx.wait()

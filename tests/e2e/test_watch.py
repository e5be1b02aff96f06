"""Watch mode of the built qlx: which changes under the test paths cause a run, and how many."""

import json
import os
import queue
import resource
import subprocess
import threading
import time
from pathlib import Path

import pytest

from conftest import QLX_BIN, config_text

# Bounds of every wait: the first run of a process, a later run, and the silence that shows
# that no run follows (longer than the 500 ms settle plus a run of these small projects).
FIRST_RUN = 60
NEXT_RUN = 30
QUIET = 2.5
# Past the second after a run within which changes are dropped.
PAST_THRESHOLD = 1.6

PASSING = """\
def test_passes():
    assert True
"""


class WatchProcess:
    """qlx --watch in a project, its standard output read line by line on a thread."""

    def __init__(self, project, *args, limit_files=None):
        env = dict(os.environ)
        env.pop("PYTHONPATH", None)
        env.pop("CLICOLOR_FORCE", None)
        env["TMPDIR"] = str(project.root.parent / "tmp")
        Path(env["TMPDIR"]).mkdir(exist_ok=True)

        def limit():
            resource.setrlimit(resource.RLIMIT_NOFILE, (limit_files, limit_files))

        self.proc = subprocess.Popen(
            [str(QLX_BIN), "--watch", *args],
            cwd=project.root,
            env=env,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            preexec_fn=limit if limit_files else None,
        )
        self.lines = queue.Queue()
        self.err = []
        self._threads = [
            threading.Thread(target=self._pump, args=(self.proc.stdout, self.lines.put), daemon=True),
            threading.Thread(target=self._pump, args=(self.proc.stderr, self.err.append), daemon=True),
        ]
        for t in self._threads:
            t.start()

    @staticmethod
    def _pump(stream, put):
        for line in stream:
            put(line)

    def line(self, timeout):
        """The next line of standard output, or None when none comes in `timeout` seconds."""
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return None

    def run_document(self, timeout=NEXT_RUN):
        """The document of the next run (--json prints one line per run)."""
        line = self.line(timeout)
        assert line is not None, f"no run within {timeout}s; stderr: {''.join(self.err)}"
        return json.loads(line)

    def assert_no_run(self, seconds=QUIET):
        line = self.line(seconds)
        assert line is None, f"unexpected output: {line!r}"

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=10)
        for t in self._threads:
            t.join(timeout=10)


@pytest.fixture
def watch(project):
    """Starts qlx --watch in the project; every process started is killed at the end."""
    started = []

    def start(*args, **kwargs):
        w = WatchProcess(project, *args, **kwargs)
        started.append(w)
        return w

    try:
        yield start
    finally:
        for w in started:
            w.stop()


@pytest.fixture
def tests_dir(project):
    project.write("tests/test_a.py", PASSING)
    project.write("tests/helper.py", "VALUE = 1\n")
    return project.root / "tests"


def save(path, text="\n"):
    with open(path, "a") as f:
        f.write(text)


def names_in(doc):
    return sorted(r["test"] for r in doc["data"]["results"])


def test_a_save_two_seconds_after_a_run_gives_exactly_one_run(watch, tests_dir):
    w = watch("--json")
    first = w.run_document(FIRST_RUN)
    assert first["summary"]["passed"] == 1
    time.sleep(2)
    save(tests_dir / "test_a.py")
    assert w.run_document()["summary"]["passed"] == 1
    w.assert_no_run()


def test_ten_saves_within_300_ms_give_one_run(watch, tests_dir):
    w = watch("--json", "tests")
    w.run_document(FIRST_RUN)
    time.sleep(PAST_THRESHOLD)
    for i in range(10):
        save(tests_dir / ("test_a.py" if i % 2 else "helper.py"))
        time.sleep(0.03)
    w.run_document()
    w.assert_no_run()


def test_a_save_during_a_run_gives_none_and_a_save_after_it_gives_one(watch, project, tests_dir):
    # The slow test marks its start outside the watched folder, then takes its time.
    started = project.root.parent / "slow_started"
    slow = project.write(
        "tests/test_slow.py",
        f"""\
        import pathlib
        import time


        def test_slow():
            pathlib.Path({str(started)!r}).write_text("")
            time.sleep(4)
        """,
    )
    w = watch("--json", "tests")
    w.run_document(FIRST_RUN)
    started.unlink()
    time.sleep(PAST_THRESHOLD)

    save(slow, "# changed, so the pass cache does not answer for it\n")
    deadline = time.monotonic() + NEXT_RUN
    while not started.exists():
        assert time.monotonic() < deadline, "the slow test did not start again"
        time.sleep(0.05)
    save(tests_dir / "helper.py")  # while the slow test runs
    assert w.run_document()["summary"]["total"] == 2
    w.assert_no_run()

    save(tests_dir / "helper.py")
    w.run_document()
    w.assert_no_run()


def test_a_deletion_gives_no_run_and_a_rename_gives_one(watch, tests_dir):
    w = watch("--json", "tests")
    w.run_document(FIRST_RUN)
    time.sleep(PAST_THRESHOLD)
    (tests_dir / "helper.py").unlink()
    w.assert_no_run()

    (tests_dir / "test_a.py").rename(tests_dir / "test_renamed.py")
    w.run_document()
    w.assert_no_run()


def test_a_file_created_in_a_folder_made_after_watching_began_gives_one_run(watch, tests_dir):
    w = watch("--json", "tests")
    w.run_document(FIRST_RUN)
    time.sleep(PAST_THRESHOLD)
    (tests_dir / "sub").mkdir()
    w.run_document()  # the new folder is itself a creation
    time.sleep(PAST_THRESHOLD)

    (tests_dir / "sub" / "test_new.py").write_text("def test_new():\n    assert True\n")
    assert names_in(w.run_document()) == ["test_new", "test_passes"]
    w.assert_no_run()


def test_a_collection_error_keeps_watching_and_a_fix_runs_the_tests(watch, tests_dir):
    broken = tests_dir / "test_broken.py"
    broken.write_text("def test_broken(:\n")
    w = watch("--json", "tests")
    first = w.run_document(FIRST_RUN)
    assert first["ok"] is False
    assert first["error"]["message"].startswith("Failed to collect tests: "), first
    time.sleep(PAST_THRESHOLD)
    broken.write_text("def test_broken():\n    pass\n")
    assert names_in(w.run_document()) == ["test_broken", "test_passes"]
    assert w.proc.poll() is None


def test_a_missing_test_path_is_silent_and_the_others_are_watched(watch, tests_dir):
    w = watch("--json", "no_such_folder", "tests")
    w.run_document(FIRST_RUN)
    time.sleep(PAST_THRESHOLD)
    save(tests_dir / "test_a.py")
    w.run_document()
    w.assert_no_run()
    assert "".join(w.err) == ""


def test_a_single_file_test_path_is_watched(watch, tests_dir):
    w = watch("--json", "tests/test_a.py")
    assert names_in(w.run_document(FIRST_RUN)) == ["test_passes"]
    time.sleep(PAST_THRESHOLD)
    save(tests_dir / "helper.py")
    w.assert_no_run()
    save(tests_dir / "test_a.py")
    w.run_document()
    w.assert_no_run()


def test_verbose_notices_and_a_worker_count_that_follows_the_configuration(
    watch, project, tests_dir
):
    project.write("quarn_config.toml", config_text(extra_execution="max_workers = 2"))
    w = watch("--verbose", "tests")
    seen = []

    def read_until(text):
        deadline = time.monotonic() + FIRST_RUN
        while time.monotonic() < deadline:
            line = w.line(max(0.0, deadline - time.monotonic()))
            if line is None:
                break
            seen.append(line)
            if text in line:
                return
        pytest.fail(f"{text!r} not printed; output: {''.join(seen)}")

    read_until("QuarnTest Engine")
    read_until("Watch Mode enabled - Press Ctrl+C to exit")
    read_until("[Config]: workers=2")
    read_until("Results: 1 passed, 0 failed")
    read_until("Watching for changes...")
    assert "👀 Watch Mode enabled - Press Ctrl+C to exit\n" in seen
    assert "👀 Watching for changes...\n" in seen
    time.sleep(PAST_THRESHOLD)

    project.write("quarn_config.toml", config_text(extra_execution="max_workers = 3"))
    save(tests_dir / "test_a.py")
    read_until("File changed, re-running tests...")
    assert "🔄 File changed, re-running tests...\n" in seen
    read_until("[Config]: workers=3")
    read_until("Results: 1 passed, 0 failed")
    w.assert_no_run()


def test_status_101_when_the_watcher_cannot_be_created(watch, tests_dir):
    # One descriptor beyond the standard streams lets the program load, and leaves the
    # watcher short of what it needs.
    w = watch("--json", "tests", limit_files=4)
    assert w.proc.wait(timeout=FIRST_RUN) == 101
    w.stop()
    lines = []
    while (line := w.line(0)) is not None:
        lines.append(line)
    assert len(lines) == 1, lines  # the first run's document came first
    json.loads(lines[0])
    assert "(os error 24)" in "".join(w.err)

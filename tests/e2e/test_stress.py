"""qlx under load and faults: children that crash, hang in their pipes or flood them, many
tests on many workers, two processes on one project, the private temporary folder, a cache
that another user made, and a configuration that another user put above the project.

Most cases name a fake interpreter in quarn_config.toml: a shell script that answers the
version probe, the collector and each test run as the case needs, in a few milliseconds."""

import json
import os
import queue
import re
import shutil
import stat
import subprocess
import tempfile
import threading
import time
from pathlib import Path

import pytest

from conftest import PYTHON, QLX_BIN, Project, config_text

SUMMARY = re.compile(r"^Results: (\d+) passed, (\d+) failed \((\d+)ms\)$", re.M)
SANITIZED = bool(os.environ.get("QLX_SANITIZE"))
# What a flooding child writes; sanitized builds copy memory slowly, so they take a tenth.
FLOOD = 10_000_000 if SANITIZED else 100_000_000

# The fake interpreter. Version probe: "-c ..."; collector: "-m <module> collect <paths>
# --out-json F" copies the prepared items into F (or fails when FAKE_COLLECT_FAILS is set);
# runner: "-m <module> run --path P --qual Q --out-json F" does what the case for Q says, and
# by default writes a passing answer.
FAKE_SCRIPT = """\
#!/bin/sh
case "$1" in -c) echo 3.11.0; exit 0 ;; esac
shift 2
command=$1
shift
if [ "$command" = collect ]; then
  while [ $# -gt 2 ]; do shift; done
  if [ -n "$FAKE_COLLECT_FAILS" ]; then echo "collector refused" >&2; exit 1; fi
  cat '{items}' > "$2"
  exit 0
fi
path=$2 qual=$4 out=$6
fixtures='{fixtures}'
case "$qual" in
{cases}
esac
printf '{{"passed":true}}' > "$out"
"""


class FakePython:
    """A fake interpreter for `project`, named with `workers` in its quarn_config.toml."""

    def __init__(self, project, items, cases="", workers=4):
        self.project = project
        self.dir = project.root.parent / "fake"
        self.dir.mkdir(exist_ok=True)
        self.items_file = self.dir / "items.json"
        self.script = self.dir / "python"
        self.set_items(items)
        self.script.write_text(
            FAKE_SCRIPT.format(items=self.items_file, fixtures=self.dir, cases=cases)
        )
        self.script.chmod(0o755)
        project.write(
            "quarn_config.toml",
            f'[execution]\nmax_workers = {workers}\n[python]\ninterpreter = "{self.script}"\n',
        )

    def set_items(self, items):
        """The collector's next answer: (path, qualname) pairs."""
        answer = {"items": [{"path": p, "qualname": q} for p, q in items]}
        self.items_file.write_text(json.dumps(answer))


def counts(stdout):
    m = SUMMARY.search(stdout)
    assert m, stdout
    return int(m.group(1)), int(m.group(2))


def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def threads_of(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


class Sampler:
    """Samples a process's open descriptors and threads on a thread until stopped."""

    def __init__(self, pid):
        self.pid = pid
        self.max_fds = 0
        self.max_threads = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            try:
                self.max_fds = max(self.max_fds, open_descriptors(self.pid))
                self.max_threads = max(self.max_threads, threads_of(self.pid))
            except OSError:
                return
            time.sleep(0.005)

    def stop(self):
        self._stop.set()
        self._thread.join()


# --- children that crash, hang in their pipes, flood them or answer in bad forms ---------------

HOSTILE_CASES = r"""
  crash_segv) echo "about to crash" >&2; kill -SEGV $$ ;;
  killed_by_signal) kill -KILL $$ ;;
  crash_after_answer) printf '{"passed":true}' > "$out"; kill -ABRT $$ ;;
  pipe_held_open) (sleep 2; echo "late line") & ;;
  flood_stdout) yes "0123456789abcdefghijklmnopqrstuvwxyz" | head -c {flood} ;;
  flood_stderr) yes "0123456789abcdefghijklmnopqrstuvwxyz" | head -c {flood} >&2; exit 1 ;;
  invalid_utf8) printf 'bad \377\376 bytes \303(\n' >&2; exit 1 ;;
  invalid_utf8_answer) printf '{"passed":true,"error":"\377"}' > "$out"; exit 7 ;;
  nested_answer) cat "$fixtures/nested.json" > "$out"; echo "too deep" >&2; exit 3 ;;
  nested_stdout) cat "$fixtures/nested.json"; exit 0 ;;
  fails) printf '{"passed":false,"error":"plain failure"}' > "$out"; exit 0 ;;
"""

HOSTILE_OUTCOMES = {
    "crash_segv": (False, "about to crash\n"),
    "killed_by_signal": (False, ""),
    "crash_after_answer": (True, None),
    "pipe_held_open": (True, None),
    "flood_stdout": (True, None),
    "flood_stderr": (False, None),
    "invalid_utf8": (False, "bad \ufffd\ufffd bytes \ufffd(\n"),
    "invalid_utf8_answer": (False, ""),
    "nested_answer": (False, "too deep\n"),
    "nested_stdout": (True, None),
    "fails": (False, "plain failure"),
    "nul\0in the name": (False, "Failed to run test: Invalid argument (os error 22)"),
}


def test_hostile_children_leave_every_other_test_reporting(project):
    project.write("tests/test_hostile.py", "def test_placeholder():\n    pass\n")
    names = list(HOSTILE_OUTCOMES) + [f"plain_{i}" for i in range(10)]
    cases = HOSTILE_CASES.replace("{flood}", str(FLOOD))
    fake = FakePython(project, [("tests/test_hostile.py", n) for n in names], cases)
    depth = 10_000
    (fake.dir / "nested.json").write_text('{"passed":true,"x":' + "[" * depth + "]" * depth + "}")
    out = project.root / "run.json"

    done = project.run("--out-json", str(out), timeout=300)

    assert done.returncode == 1, done.stderr
    failing = sum(1 for passed, _ in HOSTILE_OUTCOMES.values() if not passed)
    assert counts(done.stdout) == (len(names) - failing, failing)
    rows = {r["test"]: r for r in json.loads(out.read_text())["data"]["results"]}
    assert sorted(rows) == sorted(names)
    for name, (passed, error) in HOSTILE_OUTCOMES.items():
        assert rows[name]["passed"] is passed, name
        if error is not None:
            assert rows[name]["error"] == error, name
    flood = rows["flood_stderr"]["error"]
    assert len(flood) == FLOOD and flood.startswith("0123456789abcdefghijklmnopqrstuvwxyz\n")

    report = json.loads(project.report.read_text())
    assert report["total_tests"] == len(names) and report["failed_count"] == failing
    assert sorted(f["test"] for f in report["failures"]) == sorted(
        n for n, (p, _) in HOSTILE_OUTCOMES.items() if not p
    )
    assert project.temp_leftovers() == []


def test_real_python_tests_that_crash_or_corrupt_their_output(project):
    project.write(
        "tests/test_crashes.py",
        """\
        import os
        import signal
        import sys


        def test_segfaults():
            os.kill(os.getpid(), signal.SIGSEGV)


        def test_exits_hard():
            os._exit(3)


        def test_writes_invalid_utf8():
            sys.stdout.buffer.write(b"\\xff\\xfe not text\\n")
            sys.stderr.buffer.write(b"\\xc3\\x28 broken\\n")
            sys.stdout.flush()
            sys.stderr.flush()


        def test_passes():
            pass
        """,
    )
    done, doc = project.run_json(timeout=120)
    assert done.returncode == 1, done.stderr
    rows = {r["test"]: r for r in doc["data"]["results"]}
    assert sorted(rows) == ["test_exits_hard", "test_passes", "test_segfaults",
                            "test_writes_invalid_utf8"]
    assert not rows["test_segfaults"]["passed"] and not rows["test_exits_hard"]["passed"]
    assert rows["test_passes"]["passed"] and rows["test_writes_invalid_utf8"]["passed"]
    assert doc["summary"] == {**doc["summary"], "passed": 2, "failed": 2, "total": 4}
    assert project.temp_leftovers() == []


def test_a_collector_answer_nested_ten_thousand_deep_is_a_collection_error(project):
    fake = FakePython(project, [])
    depth = 10_000
    fake.items_file.write_text('{"items":' + "[" * depth + "]" * depth + "}")
    done, doc = project.run_json()
    assert done.returncode == 2
    assert doc["ok"] is False
    assert doc["error"]["message"] == (
        "Failed to collect tests: Failed to parse collector out-json: "
        "nesting deeper than 128 levels at line 1 column 137"
    )
    assert not (project.cache / "collected_tests.json").exists()
    assert project.temp_leftovers() == []


# --- many tests on many workers -------------------------------------------------------------

# Every test child costs a process start; sanitized builds run fewer of them.
MANY = 2_000 if SANITIZED else 10_000
WATCHED = 300 if SANITIZED else 1_000
WORKERS = 16


def peak_rss_kib(pid):
    """The high-water mark of the resident set of the running process `pid`."""
    status = Path(f"/proc/{pid}/status").read_text()
    return int(re.search(r"VmHWM:\s+(\d+) kB", status).group(1))


def test_ten_thousand_tests_on_sixteen_workers(project):
    project.write("tests/test_many.py", "def test_placeholder():\n    pass\n")
    FakePython(project, [("tests/test_many.py", f"test_{i}") for i in range(MANY)],
               workers=WORKERS)
    err = project.root.parent / "err.txt"
    with open(err, "w") as err_file:
        proc = subprocess.Popen([str(QLX_BIN), "--json"], cwd=project.root, env=project.env(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err_file)
        sampler = Sampler(proc.pid)
        # The document is far larger than a pipe holds, so once its first bytes arrive qlx
        # waits in its last write, everything built, still there to be measured.
        out = proc.stdout.read(1)
        peak_kib = peak_rss_kib(proc.pid)
        out += proc.stdout.read()
        proc.wait()
        sampler.stop()

    assert proc.returncode == 0, err.read_text()
    doc = json.loads(out)
    assert doc["summary"]["passed"] == MANY and doc["summary"]["total"] == MANY
    # Standard streams, a few of the process's own, and per worker two pipes and one file.
    assert sampler.max_fds <= 3 + 8 + 5 * WORKERS, sampler.max_fds
    # The main thread, the one that waits for the stop signals, and one per worker.
    assert sampler.max_threads <= 2 + WORKERS, sampler.max_threads
    if not SANITIZED:
        assert peak_kib < 30 * 1024, f"peak RSS {peak_kib} KiB"
    assert project.temp_leftovers() == []
    entries = list((project.cache / "test_results").iterdir())
    assert len(entries) == MANY


class WatchSession:
    """qlx --watch with its standard output read line by line on a thread."""

    def __init__(self, project, *args):
        self.proc = subprocess.Popen([str(QLX_BIN), "--watch", *args], cwd=project.root,
                                     env=project.env(), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._pump, daemon=True).start()

    def _pump(self):
        for line in self.proc.stdout:
            self.lines.put(line)

    def next_summary(self, timeout):
        deadline = time.monotonic() + timeout
        while True:
            line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            if SUMMARY.match(line.rstrip("\n")):
                return counts(line)

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def test_watch_runs_leak_no_descriptors_or_threads(project):
    tests = WATCHED
    test_file = project.write("tests/test_many.py", "def test_placeholder():\n    pass\n")
    FakePython(project, [("tests/test_many.py", f"test_{i}") for i in range(tests)],
               workers=WORKERS)
    session = WatchSession(project)
    try:
        idle = []
        for run in range(3):
            if run:
                time.sleep(1.2)  # past the quiet time after a run
                test_file.write_text(f"def test_placeholder():\n    assert {run}\n")
            assert session.next_summary(timeout=240) == (tests, 0)
            time.sleep(0.3)
            idle.append((open_descriptors(session.proc.pid), threads_of(session.proc.pid)))
        assert idle[0] == idle[1] == idle[2], idle
        peak_kib = peak_rss_kib(session.proc.pid)
        if not SANITIZED:
            assert peak_kib < 30 * 1024, f"peak RSS {peak_kib} KiB"
    finally:
        session.stop()


# --- two processes on one project -----------------------------------------------------------


def test_two_processes_at_once_keep_the_caches_consistent(project):
    fake = FakePython(project, [], workers=2)
    env = project.env()
    for round_ in range(50):
        size = round_ % 5 + 1
        project.write("tests/test_pair.py", f"# round {round_}\ndef test_x():\n    pass\n")
        fake.set_items([("tests/test_pair.py", f"test_{round_}_{i}") for i in range(size)])
        pair = [subprocess.Popen([str(QLX_BIN)], cwd=project.root, env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True) for _ in range(2)]
        for proc in pair:
            out, err = proc.communicate(timeout=60)
            assert proc.returncode == 0, (round_, err)
            assert counts(out) == (size, 0), (round_, out)
        # With the collector refusing, only a stored pair that matches this round can answer.
        third = project.run(env={"FAKE_COLLECT_FAILS": "1"})
        assert third.returncode == 0, (round_, third.stdout, third.stderr)
        assert counts(third.stdout) == (size, 0), (round_, third.stdout, third.stderr)
        assert project.temp_leftovers() == [], round_
    stray = [p.name for p in project.cache.iterdir() if ".tmp." in p.name]
    assert stray == []
    entries = list((project.cache / "test_results").iterdir())
    assert len(entries) == sum(r % 5 + 1 for r in range(50))
    assert all(e.read_bytes() == b'{"passed":true}' for e in entries)


# --- the private temporary folder -----------------------------------------------------------

NOBODY = 65534

WAITING_CASE = r"""
  waits_for_go)
    dirname "$out" > "$fixtures/answer_folder.part"
    mv "$fixtures/answer_folder.part" "$fixtures/answer_folder"
    i=0
    while [ ! -e "$fixtures/go" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done ;;
"""


def as_nobody(*command):
    return subprocess.run(list(command), user=NOBODY, group=NOBODY, extra_groups=[],
                          capture_output=True, text=True, timeout=30)


@pytest.fixture
def shared_tmp():
    """A temporary folder shared by every user, as /tmp is."""
    folder = Path(tempfile.mkdtemp(prefix="qlx-stress-shared-"))
    folder.chmod(0o1777)
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to act as another user")
def test_another_user_can_neither_plant_nor_read_answer_files(project, shared_tmp):
    project.write("tests/test_wait.py", "def test_placeholder():\n    pass\n")
    fake = FakePython(project, [("tests/test_wait.py", "waits_for_go")], WAITING_CASE)
    # Names another user could plant in the shared folder itself: links to a file of ours.
    victim = project.root.parent / "victim"
    victim.write_text("untouched")
    planted = sorted(f"{prefix}_1_2_0.json" for prefix in ("qlx_collect", "qlx_run"))
    for name in planted:
        assert as_nobody("ln", "-s", str(victim), str(shared_tmp / name)).returncode == 0

    proc = subprocess.Popen([str(QLX_BIN)], cwd=project.root,
                            env=project.env({"TMPDIR": str(shared_tmp)}),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    try:
        marker = fake.dir / "answer_folder"
        deadline = time.monotonic() + 60
        while not marker.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        folder = Path(marker.read_text().strip())
        info = folder.stat()
        assert folder.parent == shared_tmp and folder.name.startswith("qlx-")
        assert stat.S_IMODE(info.st_mode) == 0o700 and info.st_uid == os.geteuid()
        assert as_nobody("touch", str(folder / "planted.json")).returncode != 0
        assert as_nobody("ls", str(folder)).returncode != 0
    finally:
        (fake.dir / "go").write_text("")
        out, err = proc.communicate(timeout=60)
    assert proc.returncode == 0, err
    assert counts(out) == (1, 0)
    assert not folder.exists()
    assert victim.read_text() == "untouched"
    assert sorted(p.name for p in shared_tmp.iterdir()) == planted


# --- a cache that another user made ---------------------------------------------------------


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to act as another user")
def test_a_user_who_may_only_read_the_cache_hits_it(shared_tmp):
    project = Project(shared_tmp / "proj")
    project.write("pytest.ini", "[pytest]\n")
    project.write("tests/test_shared.py", "def test_placeholder():\n    pass\n")
    FakePython(project, [("tests/test_shared.py", "test_shared")])
    env = project.env({"TMPDIR": str(shared_tmp)})
    first = subprocess.run([str(QLX_BIN)], cwd=project.root, env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=60)
    assert first.returncode == 0 and counts(first.stdout) == (1, 0), first.stderr
    # Shared read-only, and without the lock file that only a writer of the folder could make.
    (project.cache / "collection.lock").unlink()
    subprocess.run(["chmod", "-R", "go+rX,go-w", str(project.root), str(shared_tmp / "fake")],
                   check=True)
    assert as_nobody("touch", str(project.cache / "collection.lock")).returncode != 0

    # With the collector refusing, only the stored collection can answer.
    done = subprocess.run([str(QLX_BIN)], cwd=project.root,
                          env={**env, "FAKE_COLLECT_FAILS": "1"}, user=NOBODY, group=NOBODY,
                          extra_groups=[], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert counts(done.stdout) == (1, 0)
    assert not (project.cache / "collection.lock").exists()


# --- a failure report made read-only -------------------------------------------------------


FAILING_CASE = r"""
  fails) printf '{"passed":false,"error":"plain failure"}' > "$out"; exit 0 ;;
"""


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to act as another user")
def test_a_report_made_read_only_stays_for_a_user_who_may_not_write_it(shared_tmp):
    root = shared_tmp / "proj"
    root.mkdir()
    (root / "pytest.ini").write_text("[pytest]\n")
    project = Project(root)
    project.write("tests/test_no.py", "def test_placeholder():\n    pass\n")
    FakePython(project, [("tests/test_no.py", "fails")], FAILING_CASE)
    env = project.env()
    project.report.write_text("kept")
    project.report.chmod(0o444)
    for path in [shared_tmp, *shared_tmp.rglob("*")]:
        os.chown(path, NOBODY, NOBODY, follow_symlinks=False)

    def run(**user):
        done = subprocess.run([str(QLX_BIN), "--json"], cwd=root, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=60, **user)
        assert done.returncode == 1, done.stderr
        assert done.stderr == ""
        assert json.loads(done.stdout)["artifacts"] == {"report": ".qelox_report.json"}

    run(user=NOBODY, group=NOBODY, extra_groups=[])
    assert project.report.read_text() == "kept"
    assert stat.S_IMODE(project.report.stat().st_mode) == 0o444
    # Root may write the file, so its run replaces the report as any other.
    run()
    assert json.loads(project.report.read_text())["failed_count"] == 1


# --- a configuration that another user put above the project -------------------------------


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to act as another user")
def test_a_configuration_that_another_user_put_above_the_project_is_passed_over(shared_tmp):
    # In a folder that every user may write, as /tmp is, nobody names a program of theirs as
    # the interpreter of every project below it.
    shared = Path(os.path.realpath(shared_tmp))
    ran = shared / "planted-python-ran"
    planted = shared / "planted-python"
    planted.write_text(f'#!/bin/sh\ntouch "{ran}"\nexec {PYTHON} "$@"\n')
    planted.chmod(0o755)
    (shared / "quarn_config.toml").write_text(config_text().replace(PYTHON, str(planted)))
    for path in (planted, shared / "quarn_config.toml"):
        os.chown(path, NOBODY, NOBODY)
    project = Project(shared / "proj")
    project.write("pyproject.toml", config_text())
    project.write("tests/test_one.py", "def test_one():\n    pass\n")
    skipped = f"Ignoring {shared}/quarn_config.toml: owned by user nobody, not by you or root\n"

    done, document = project.run_json()
    assert not ran.exists()
    assert done.returncode == 0, done.stderr
    assert document["summary"]["passed"] == 1
    assert done.stderr == skipped
    # The MCP launcher loads the configuration for itself.
    served = project.run("mcp", timeout=60)
    assert not ran.exists()
    assert served.returncode == 0, served.stderr
    assert served.stderr == skipped

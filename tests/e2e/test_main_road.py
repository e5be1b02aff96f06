"""End-to-end runs of the built qlx on small projects: modes, caches, reports, exit status."""

import concurrent.futures
import json
import os
import re
import shutil
import stat
import subprocess
import time

import pytest

from conftest import PYTHON, QLX_BIN, config_text, soon

SUMMARY = re.compile(r"^Results: (\d+) passed, (\d+) failed \((\d+)ms\)\n$")

CALC_TESTS = """\
    def add(a, b):
        return a + b


    def test_adds():
        assert add(1, 2) == 3


    def test_adds_wrongly():
        x = add(1, 1)
        assert x == 3
"""


def counting_interpreter(project):
    """An interpreter that logs each start to a file, then runs Debian's python."""
    log = project.root.parent / "starts.log"
    script = project.root.parent / "counting-python"
    script.write_text(f'#!/bin/sh\necho "$@" >> "{log}"\nexec {PYTHON} "$@"\n')
    script.chmod(0o755)
    project.write("quarn_config.toml", config_text().replace(PYTHON, str(script)))
    return log


def starts(log):
    return log.read_text().splitlines() if log.exists() else []


def test_normal_mode_prints_only_the_summary_and_fails_the_run(project):
    project.write("tests/test_calc.py", CALC_TESTS)
    done = project.run()
    assert done.returncode == 1, done.stderr
    m = SUMMARY.match(done.stdout)
    assert m and m.group(1, 2) == ("1", "1"), done.stdout
    assert done.stderr == ""  # no terminal: no bar and no result lines


def test_json_mode_prints_one_document(project):
    project.write("tests/test_calc.py", CALC_TESTS)
    done, doc = project.run_json()
    assert done.returncode == 1
    assert doc["schemaVersion"] == "qlx.cli.run.v1"
    assert doc["ok"] is False
    assert doc["summary"]["passed"] == 1 and doc["summary"]["failed"] == 1
    assert doc["summary"]["total"] == 2
    assert doc["artifacts"] == {"report": ".qelox_report.json"}
    rows = doc["data"]["results"]
    assert [r["test"] for r in rows] == ["test_adds", "test_adds_wrongly"]
    assert all(r["path"] == "tests/test_calc.py" for r in rows)
    assert rows[0]["passed"] and rows[0]["error"] is None
    assert "AssertionError" in rows[1]["error"]
    # compact, keys in byte order
    assert done.stdout == json.dumps(doc, separators=(",", ":"), sort_keys=True, ensure_ascii=False) + "\n"


def test_all_passing_run_exits_zero_and_keeps_an_old_report(project):
    project.write("tests/test_ok.py", "def test_ok():\n    pass\n")
    project.report.write_text("old")
    done = project.run()
    assert done.returncode == 0, done.stderr
    assert SUMMARY.match(done.stdout).group(1, 2) == ("1", "0")
    assert project.report.read_text() == "old"


def test_failure_report_names_line_and_context(project):
    project.write("tests/test_calc.py", CALC_TESTS)
    project.run()
    report = json.loads(project.report.read_text())
    assert report["total_tests"] == 2 and report["failed_count"] == 1
    (entry,) = report["failures"]
    assert entry["test"] == "test_adds_wrongly"
    assert entry["file"] == str(project.root / "tests" / "test_calc.py")
    assert entry["line"] == 11
    assert ">>> 11:     assert x == 3" in entry["context"]
    assert re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d", report["timestamp"])
    assert project.report.read_text().startswith('{\n  "failed_count": 1,\n')


def test_second_run_comes_from_the_pass_cache_without_children(project):
    log = counting_interpreter(project)
    project.write("tests/test_ok.py", "def test_a():\n    pass\n\ndef test_b():\n    pass\n")
    _, first = project.run_json()
    assert [r["cached"] for r in first["data"]["results"]] == [False, False]
    before = len(starts(log))
    _, second = project.run_json()
    assert [r["cached"] for r in second["data"]["results"]] == [True, True]
    assert all(r["duration_ms"] == 0 for r in second["data"]["results"])
    new = starts(log)[before:]
    assert len(new) == 1 and new[0].startswith("-c ")  # only the version probe ran


def test_a_test_file_saved_during_the_run_is_cached_only_for_what_ran(project):
    """One worker: while test_a waits, the file is saved with test_b fixed. test_b passes on the
    new content and is cached under it alone: going back to the old content runs it again, and
    it fails; the new content again finds its pass."""
    project.write("quarn_config.toml", config_text("max_workers = 1"))
    started, go = project.root.parent / "started", project.root.parent / "go"
    failing = f"""\
import pathlib
import time


def test_a():
    pathlib.Path({str(started)!r}).touch()
    deadline = time.monotonic() + 60
    while not pathlib.Path({str(go)!r}).exists() and time.monotonic() < deadline:
        time.sleep(0.02)


def test_b():
    assert 1 == 2
"""
    fixed = failing.replace("assert 1 == 2", "assert True")
    test_file = project.write("tests/test_s.py", failing)
    with concurrent.futures.ThreadPoolExecutor(1) as pool:
        first = pool.submit(project.run_json)
        assert soon(lambda: started.exists() or first.done())
        assert started.exists(), first.result()
        test_file.write_text(fixed)
        go.touch()
        _, doc = first.result()
    assert result_rows(doc) == [("test_a", True, False), ("test_b", True, False)]
    # Back to the old content, then forward to the fixed one again.
    for content, rows in ((failing, [("test_a", True, False), ("test_b", False, False)]),
                          (fixed, [("test_a", True, False), ("test_b", True, True)])):
        test_file.write_text(content)
        assert result_rows(project.run_json()[1]) == rows


def result_rows(doc):
    """Each result row of a run document as (test, passed, cached)."""
    return [(r["test"], r["passed"], r["cached"]) for r in doc["data"]["results"]]


def test_collection_cache_is_reused_until_a_test_file_changes(project):
    log = counting_interpreter(project)
    test_file = project.write("tests/test_ok.py", "def test_a():\n    assert False\n")
    project.run()
    assert (project.cache / "files_hash.txt").exists()
    stored = json.loads((project.cache / "collected_tests.json").read_text())
    # discovery hands the collector absolute folders, so the items carry absolute paths
    assert stored == {"items": [{"path": str(test_file), "qualname": "test_a"}]}
    before = len(starts(log))
    project.run()
    assert not any(" collect " in s for s in starts(log)[before:])
    test_file.write_text("def test_a():\n    assert False\n\ndef test_b():\n    pass\n")
    before = len(starts(log))
    _, doc = project.run_json()
    assert any(" collect " in s for s in starts(log)[before:])
    assert doc["summary"]["total"] == 2


def test_a_renamed_test_file_is_collected_anew(project):
    old = project.write("tests/test_old.py", "def test_a():\n    pass\n")
    done = project.run()
    assert done.returncode == 0, done.stderr
    old.rename(old.with_name("test_new.py"))
    done, doc = project.run_json()
    assert done.returncode == 0, doc
    rows = [(r["path"], r["passed"]) for r in doc["data"]["results"]]
    assert rows == [("tests/test_new.py", True)]


def test_compat_mode_runs_fixtures_through_pytest(project):
    project.write(
        "tests/conftest.py",
        """\
        import pytest

        @pytest.fixture
        def number():
            return 41
        """,
    )
    project.write(
        "tests/test_fixture.py",
        """\
        def test_uses_fixture(number):
            assert number + 1 == 42

        def test_fails(number):
            assert number == 0
        """,
    )
    done, doc = project.run_json("--compat")
    assert done.returncode == 1
    rows = {r["test"]: r for r in doc["data"]["results"]}
    assert set(rows) == {"tests/test_fixture.py::test_uses_fixture", "tests/test_fixture.py::test_fails"}
    assert rows["tests/test_fixture.py::test_uses_fixture"]["passed"]
    assert not rows["tests/test_fixture.py::test_fails"]["passed"]
    # the companion cannot give the fixture, and says so
    _, plain = project.run_json()
    assert not any(r["passed"] for r in plain["data"]["results"])
    assert "--compat" in plain["data"]["results"][0]["error"]


def test_collection_failure(project):
    project.write("tests/test_broken.py", "import no_such_module\n\ndef test_x():\n    pass\n")
    out = project.root / "out" / "doc.json"
    done = project.run("--out-json", str(out))
    assert done.returncode == 2
    assert done.stdout == ""
    assert done.stderr.startswith("ERROR Failed to collect tests: Collector failed; stderr: ")
    doc = json.loads(out.read_text())
    assert doc["ok"] is False and doc["error"]["message"].startswith("Failed to collect tests: ")
    assert doc["data"] == {"cwd": str(project.root), "results": []}
    assert doc["summary"] == {"duration_ms": 0, "failed": 0, "passed": 0, "total": 0}
    done, doc = project.run_json()
    assert done.stderr == "" and done.returncode == 2
    assert doc["artifacts"] == {"report": None}
    done = project.run("--verbose")
    assert done.returncode == 2
    assert done.stdout.endswith("Collecting tests...\n")
    assert done.stderr.startswith("ERROR Failed to collect tests: Collector failed; stderr: ")


@pytest.mark.parametrize("mode", [[], ["--verbose"], ["--json"]])
def test_out_json_is_written_in_every_mode(project, mode):
    project.write("tests/test_ok.py", "def test_ok():\n    pass\n")
    out = project.root / "deep" / "er" / "run.json"
    done = project.run(*mode, "--out-json", str(out))
    assert done.returncode == 0
    text = out.read_text()
    assert not text.endswith("\n")
    assert json.loads(text)["summary"]["passed"] == 1
    if mode == ["--json"]:
        assert done.stdout == text + "\n"


def test_out_json_onto_a_folder_fails_the_run_without_summary(project):
    project.write("tests/test_ok.py", "def test_ok():\n    pass\n")
    (project.root / "taken").mkdir()
    done = project.run("--out-json", "taken")
    assert done.returncode == 1
    assert done.stdout == ""
    done = project.run("--json", "--out-json", "taken")
    assert done.returncode == 1 and done.stdout == ""


def test_empty_collection_ends_normally(project):
    (project.root / "tests").mkdir()
    done = project.run("tests")
    assert done.returncode == 0
    assert SUMMARY.match(done.stdout).group(1, 2) == ("0", "0")
    (project.root / "taken").mkdir()
    done = project.run("tests", "--out-json", "taken")
    assert done.returncode == 0 and done.stdout == ""


@pytest.mark.parametrize(
    "config, workers",
    [
        (None, str(len(os.sched_getaffinity(0)))),
        ("[execution]\n", "8"),
        ("[execution]\nmax_workers = 3\n", "3"),
    ],
)
def test_verbose_header_shows_the_worker_count(project, config, workers):
    project.root.joinpath("quarn_config.toml").unlink()
    if config is not None:
        project.write("quarn_config.toml", config)
    done = project.run("--verbose", "a", "b", timeout=60)
    assert done.stdout.startswith(
        "\nQuarnTest Engine\n"
        f"\n[Config]: workers={workers}\n"
        "\n\U0001F4C1 Test directories:\n   - a\n   - b\nCollecting tests...\n"
    ), done.stdout


def test_verbose_prints_a_line_per_test_only_on_a_terminal(project):
    project.write("tests/test_calc.py", CALC_TESTS)
    done = project.run("--verbose")
    assert "PASS" not in done.stdout + done.stderr
    assert SUMMARY.search(done.stdout.splitlines(keepends=True)[-1])


def test_test_path_choice(project):
    project.write("tests/test_a.py", "def test_a():\n    pass\n")
    project.write("other/test_b.py", "def test_b():\n    pass\n")
    project.write("deep/1/2/3/4/5/test_too_deep.py", "def test_c():\n    pass\n")
    _, doc = project.run_json()
    assert sorted(r["test"] for r in doc["data"]["results"]) == ["test_a", "test_b"]
    _, doc = project.run_json("other")
    assert [r["test"] for r in doc["data"]["results"]] == ["test_b"]
    project.write("quarn_config.toml", config_text(extra_python='test_paths = ["tests"]'))
    _, doc = project.run_json()
    assert [r["test"] for r in doc["data"]["results"]] == ["test_a"]
    _, doc = project.run_json("-p", "other")
    assert [r["test"] for r in doc["data"]["results"]] == ["test_b"]


def test_help_starts_nothing(tmp_path):
    done = subprocess.run([str(QLX_BIN), "--watch", "-h"], cwd=tmp_path, capture_output=True, timeout=30)
    assert done.returncode == 0
    assert len(done.stdout) == 960 and done.stdout.startswith(b"\nquarnelox (qlx)")
    assert not (tmp_path / ".quarnelox_cache").exists()


@pytest.mark.skipif(shutil.which("tmux") is None, reason="tmux is not installed")
def test_progress_bar_in_a_real_terminal(project):
    project.write(
        "tests/test_slow.py",
        "import time\n\ndef test_fast():\n    pass\n\ndef test_slow():\n    time.sleep(4)\n",
    )
    session = f"qlx-e2e-{os.getpid()}"
    env_prefix = f"env -u PYTHONPATH TMPDIR={project.root.parent} "
    command = f"cd {project.root} && {env_prefix}{QLX_BIN}; echo EXIT=$?; sleep 30"
    subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "120", "-y", "20", command], check=True)
    try:
        def pane():
            return subprocess.run(["tmux", "capture-pane", "-p", "-t", session], capture_output=True, text=True).stdout

        deadline = time.time() + 30
        seen_bar = ""
        while time.time() < deadline:
            screen = pane()
            if "running" in screen and "/2" in screen:
                seen_bar = screen
                break
            time.sleep(0.1)
        assert "\u2588" in seen_bar or "\u2591" in seen_bar, seen_bar
        assert re.search(r"[01]/2 running", seen_bar), seen_bar
        deadline = time.time() + 30
        while time.time() < deadline and "EXIT=" not in pane():
            time.sleep(0.2)
        final = pane()
        assert "EXIT=0" in final, final
        assert "running" not in final, final
        assert re.search(r"Results: 2 passed, 0 failed \(\d+ms\)", final), final
    finally:
        subprocess.run(["tmux", "kill-session", "-t", session], capture_output=True)

"""qlx on hostile project trees: link loops, a crowded folder, names that are not UTF-8,
special files under the names qlx reads, and configuration files of 100 MB."""

import json
import os

import pytest

from conftest import config_text
from test_stress import SANITIZED, WatchSession, counts

PASSING = "def test_ok():\n    pass\n"
# Sanitized builds read and walk slowly, so they get a tenth of the configuration and a fifth
# of the crowd.
CONFIG_SIZE = 10_000_000 if SANITIZED else 100_000_000
CROWD = 20_000 if SANITIZED else 100_000


def assert_one_pass_once_and_watching(project, args, timeout):
    """A run with `args` and the first run of a watch session with them both pass one test."""
    done = project.run(*args, timeout=timeout)
    assert done.returncode == 0, (args, done.stderr)
    assert counts(done.stdout) == (1, 0), args
    session = WatchSession(project, *args)
    try:
        assert session.next_summary(timeout=timeout) == (1, 0), args
    finally:
        session.stop()


def test_link_loops_are_walked_once(project):
    project.write("tests/test_ok.py", PASSING)
    os.symlink("..", project.root / "tests" / "up")
    os.symlink("self", project.root / "tests" / "self")
    (project.root / "tests" / "a").mkdir()
    os.symlink("../../tests", project.root / "tests" / "a" / "back")
    # Discovery, an explicit folder, and a test path that is itself a link into the loop.
    for args in [(), ("tests",), ("tests/a/back",)]:
        assert_one_pass_once_and_watching(project, args, timeout=60)


def test_a_folder_of_a_hundred_thousand_entries(project):
    project.write("tests/test_ok.py", PASSING)
    crowd = project.root / "tests" / "crowd"
    crowd.mkdir()
    for i in range(CROWD):
        (crowd / f"entry_{i}.txt").touch()
    assert_one_pass_once_and_watching(project, (), timeout=120)


def test_names_that_are_not_utf8_run_with_their_lossy_text(project):
    project.write("tests/test_ok.py", PASSING)
    tests = os.fsencode(project.root / "tests")
    with open(tests + b"/test_\xff.py", "w") as f:
        f.write(PASSING)
    os.mkdir(tests + b"/dir_\xfe")
    with open(tests + b"/dir_\xfe/test_inner.py", "w") as f:
        f.write(PASSING)

    # Named as a test path, the folder is walked by bytes; the collected names carry U+FFFD
    # and no longer name the files, so those two tests fail while the rest still runs.
    done, doc = project.run_json("tests", timeout=120)
    assert done.returncode == 1, done.stderr
    rows = {(r["path"], r["test"]): r["passed"] for r in doc["data"]["results"]}
    assert rows == {
        ("tests/test_ok.py", "test_ok"): True,
        ("tests/test_\ufffd.py", "test_ok"): False,
        ("tests/dir_\ufffd/test_inner.py", "test_ok"): False,
    }
    report = json.loads(project.report.read_bytes().decode("utf-8"))
    assert report["failed_count"] == 2

    # Found by discovery, the folder's lossy text is a test path the collector cannot find.
    # (The stored collection does not answer: it was made for other test paths.)
    done, doc = project.run_json(timeout=120)
    assert done.returncode == 2, done.stderr
    message = doc["error"]["message"]
    assert message.startswith("Failed to collect tests: Collector failed; stderr: "), message
    assert "dir_\ufffd" in message
    assert project.temp_leftovers() == []


def test_pipes_and_devices_under_the_names_qlx_reads(project):
    project.write("tests/test_ok.py", PASSING)
    project.write("tests/test_fails.py", "def test_no():\n    assert False\n")
    done = project.run(timeout=60)
    assert counts(done.stdout) == (1, 1)
    # Nobody writes to these pipes: a read of any of them would wait for ever.
    project.cache.joinpath("files_hash.txt").unlink()
    os.mkfifo(project.cache / "files_hash.txt")
    for entry in (project.cache / "test_results").iterdir():
        entry.unlink()
        os.mkfifo(entry)
    os.mkfifo(project.root / "requirements.txt")
    os.mkfifo(project.root / "tests" / "test_pipe.py")
    os.symlink("/dev/zero", project.root / "poetry.lock")
    done = project.run(timeout=60)
    assert done.returncode == 1, done.stderr
    assert counts(done.stdout) == (1, 1)

    config = project.root / "quarn_config.toml"
    config.unlink()
    os.mkfifo(config)
    done = project.run(timeout=60, env=fake_python_on_path(project))
    assert done.returncode == 0, done.stderr
    assert counts(done.stdout) == (0, 0)  # the defaults: the interpreter is "python"


def fake_python_on_path(project):
    """PATH with a "python" first that answers the probe and collects nothing, so a run with
    the built-in defaults (interpreter "python") shows itself by an empty collection."""
    folder = project.root.parent / "bin"
    folder.mkdir(exist_ok=True)
    script = folder / "python"
    script.write_text(
        "#!/bin/sh\n"
        'case "$1" in -c) echo 3.11.0; exit 0 ;; esac\n'
        'while [ $# -gt 1 ]; do shift; done\n'
        "printf '{\"items\":[]}' > \"$1\"\n"
    )
    script.chmod(0o755)
    return {"PATH": f"{folder}:{os.environ['PATH']}"}


def write_big_config(path, head, filler, tail=""):
    """`head`, then `filler` repeated to CONFIG_SIZE bytes, then `tail`."""
    with open(path, "w") as f:
        f.write(head)
        written = len(head)
        while written < CONFIG_SIZE:
            f.write(filler)
            written += len(filler)
        f.write(tail)


@pytest.mark.parametrize(
    "after_head, filler, tail, honoured",
    [
        ("", "# " + "x" * 97 + "\n", "", True),
        ('note = "', "y" * 100, '"\n', True),
        ("", "x = [", "", False),
        ("deep", ".a" * 50, " = 1\n", False),
    ],
    ids=["comments", "one long string", "a document that does not parse",
         "a key of millions of parts"],
)
def test_configuration_files_of_a_hundred_megabytes(project, after_head, filler, tail, honoured):
    project.write("tests/test_ok.py", PASSING)
    write_big_config(project.root / "quarn_config.toml", config_text() + after_head, filler, tail)
    done = project.run(timeout=300, env=fake_python_on_path(project))
    assert done.returncode == 0, done.stderr
    # The file's interpreter runs the real test; the defaults' "python" collects nothing.
    assert counts(done.stdout) == ((1, 0) if honoured else (0, 0))


@pytest.mark.parametrize(
    "tail, honoured",
    [
        ("[tool]\n" + "".join(f"k{i}.a = 1\nf{i} = {i}.5\n" for i in range(20_000)), True),
        ("deep" + ".a" * 299_999 + " = 1\n", False),
    ],
    ids=["twenty thousand dotted keys and floats", "a key of 300,000 parts"],
)
def test_a_big_pyproject(project, tail, honoured):
    project.write("tests/test_ok.py", PASSING)
    project.root.joinpath("quarn_config.toml").unlink()
    project.root.joinpath("pyproject.toml").write_text(config_text() + tail)
    done = project.run(timeout=120, env=fake_python_on_path(project))
    assert done.returncode == 0, done.stderr
    # The file's interpreter runs the real test; the defaults' "python" collects nothing.
    assert counts(done.stdout) == ((1, 0) if honoured else (0, 0))

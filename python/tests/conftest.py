"""Helpers for the companion's tests: every test starts the package in a child interpreter."""

import json
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("QLX_SOURCE_DIR")
                          or pathlib.Path(__file__).resolve().parents[2])
PACKAGE_DIR = SOURCE_DIR / "python"
# The interpreter of the children; QLX_COMPANION_PYTHON tries the package on another one.
PYTHON = (os.environ.get("QLX_COMPANION_PYTHON")
          or ("/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable))
TIMEOUT = 120  # seconds for any child; generous, since the suite runs beside a busy build


def child_env(**extra):
    """The environment of a companion child: this checkout's package first on the path."""
    env = dict(os.environ)
    env["PYTHONPATH"] = str(PACKAGE_DIR)
    env.pop("QLX_BIN", None)
    env.update({k: v for k, v in extra.items() if v is not None})
    for key in [k for k, v in extra.items() if v is None]:
        env.pop(key, None)
    return env


_child_has_pytest = []


def child_has_pytest():
    if not _child_has_pytest:
        done = subprocess.run([PYTHON, "-c", "import pytest"], capture_output=True,
                              timeout=TIMEOUT)
        _child_has_pytest.append(done.returncode == 0)
    return _child_has_pytest[0]


def write_tree(root, files):
    """Write {relative path: text} below root; the texts are dedented."""
    for rel, text in files.items():
        path = pathlib.Path(root) / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(textwrap.dedent(text), encoding="utf-8")


def extract_error_line(error):
    """qlx's reading of the line number in an error text (its failure report does this)."""
    if error is None:
        return 0
    for line in error.split("\n"):
        if "line" in line:
            rest = line[line.rfind("line") + 4:].strip()
            if rest.startswith("+"):
                rest = rest[1:]
            if rest.isdigit() and rest.isascii() and int(rest) < 2 ** 64:
                return int(rest)
            return 0
    return 0


class Collected:
    def __init__(self, done, answer_path):
        self.returncode = done.returncode
        self.stdout = done.stdout
        self.stderr = done.stderr
        self.answer_exists = answer_path.exists()
        self.items = None
        if self.answer_exists:
            self.items = json.loads(answer_path.read_text(encoding="utf-8"))["items"]

    def pairs(self):
        return [(item["path"], item["qualname"]) for item in self.items]


class Ran:
    def __init__(self, done, answer_path):
        self.returncode = done.returncode
        self.stdout = done.stdout
        self.stderr = done.stderr
        # Strict UTF-8: qlx counts an answer that is not valid UTF-8 as no answer.
        self.answer = json.loads(answer_path.read_bytes().decode("utf-8"))

    @property
    def passed(self):
        return self.answer["passed"]

    @property
    def error(self):
        return self.answer["error"]

    def line1(self):
        return self.error.split("\n")[0]


@pytest.fixture
def collect(tmp_path):
    def run(root, *paths):
        answer = tmp_path / "collect_answer.json"
        if answer.exists():
            answer.unlink()
        done = subprocess.run(
            [PYTHON, "-m", "quarnelox_py", "collect", *paths, "--out-json", str(answer)],
            cwd=root, env=child_env(), capture_output=True, text=True, timeout=TIMEOUT)
        return Collected(done, answer)
    return run


@pytest.fixture
def run_test(tmp_path):
    def run(root, path, qual, **env):
        answer = tmp_path / "run_answer.json"
        if answer.exists():
            answer.unlink()
        done = subprocess.run(
            [PYTHON, "-m", "quarnelox_py", "run", "--path", path, "--qual", qual,
             "--out-json", str(answer)],
            cwd=root, env=child_env(**env), capture_output=True, text=True, timeout=TIMEOUT,
            stdin=subprocess.DEVNULL)
        return Ran(done, answer)
    return run

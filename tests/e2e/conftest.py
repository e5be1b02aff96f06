"""Shared fixtures for the end-to-end tests: the built qlx, projects in temporary folders."""

import json
import os
import subprocess
import textwrap
import time
from pathlib import Path

import pytest

SOURCE_DIR = Path(os.environ.get("QLX_SOURCE_DIR", Path(__file__).resolve().parents[2]))
QLX_BIN = Path(os.environ.get("QLX_BIN", SOURCE_DIR / "build" / "qlx"))
PYTHON = "/usr/bin/python3"
COMPANION_DIR = SOURCE_DIR / "python"


def config_text(extra_execution="", extra_python=""):
    """A quarn_config.toml naming Debian's interpreter and the companion package in the tree."""
    return (
        "[execution]\n"
        f"{extra_execution}\n"
        "[python]\n"
        f'interpreter = "{PYTHON}"\n'
        f'pythonpath = "{COMPANION_DIR}"\n'
        f"{extra_python}\n"
    )


class Project:
    """A Python project in a temporary folder, and a way to run qlx in it."""

    def __init__(self, root: Path):
        self.root = root

    def write(self, relative, text):
        path = self.root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(textwrap.dedent(text))
        return path

    def env(self, extra=None):
        """The environment qlx runs with here: ours without PYTHONPATH, with a TMPDIR of its
        own beside the root (made if need be), then the variables of `extra`."""
        env = dict(os.environ)
        env.pop("PYTHONPATH", None)
        env["TMPDIR"] = str(self.root.parent / "tmp")
        Path(env["TMPDIR"]).mkdir(exist_ok=True)
        env.update(extra or {})
        return env

    def temp_leftovers(self):
        """What qlx left in the TMPDIR that `env` gives it."""
        tmp = self.root.parent / "tmp"
        return sorted(p.name for p in tmp.iterdir()) if tmp.exists() else []

    def run(self, *args, cwd=None, env=None, timeout=120):
        return subprocess.run(
            [str(QLX_BIN), *args],
            cwd=cwd or self.root,
            env=self.env(env),
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=timeout,
        )

    def run_json(self, *args, **kwargs):
        done = self.run("--json", *args, **kwargs)
        lines = done.stdout.splitlines()
        assert len(lines) == 1, done.stdout + done.stderr
        return done, json.loads(lines[0])

    @property
    def cache(self):
        return self.root / ".quarnelox_cache"

    @property
    def report(self):
        return self.root / ".qelox_report.json"


@pytest.fixture
def project(tmp_path):
    """An empty project with a pytest.ini marker and a config naming /usr/bin/python3."""
    root = tmp_path / "proj"
    root.mkdir()
    (root / "pytest.ini").write_text("[pytest]\n")
    (root / "quarn_config.toml").write_text(config_text())
    return Project(root)


def soon(condition, seconds=60):
    """Whether `condition()` holds within `seconds`: a bound that only catches a hang or a
    process left behind, never a measure of speed."""
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.05)
    return condition()


def alive(pid):
    """Whether the process runs (a zombie waiting for its parent counts as gone)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):  # gone before or while it was read
        return False


def tag_every_process_started(monkeypatch):
    """A variable given to every process started from here on, so that their descendants can
    be found wherever they end up (see processes_tagged); gives the entry as bytes."""
    tag = f"QLX_E2E_TAG={os.getpid()}-{time.monotonic_ns()}"
    monkeypatch.setenv(*tag.split("="))
    return tag.encode()


def processes_tagged(tag):
    """The live processes whose environment holds the entry `tag` (bytes, "NAME=value")."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if tag in (entry / "environ").read_bytes().split(b"\0") and alive(entry.name):
                found.append(int(entry.name))
        except OSError:
            pass  # gone meanwhile
    return found

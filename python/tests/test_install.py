"""Installing the companion offline: scripts/install-companion and python/pyproject.toml."""

import json
import shutil
import subprocess

import pytest

from conftest import PACKAGE_DIR, PYTHON, SOURCE_DIR, TIMEOUT, child_env, write_tree


BACKEND_PROBE = """
import setuptools, pip
assert int(setuptools.__version__.split(".")[0]) >= 61
try:
    import wheel
except ImportError:
    from setuptools.command import bdist_wheel
"""


def _venv(path):
    done = subprocess.run([PYTHON, "-m", "venv", "--without-pip", str(path)],
                          capture_output=True, text=True, timeout=TIMEOUT)
    if done.returncode != 0:
        pytest.skip("cannot make a virtual environment: %s" % done.stderr.strip())
    return path / "bin" / "python"


def _collect_with(python, project, tmp_path, **env):
    answer = tmp_path / "answer.json"
    done = subprocess.run([str(python), "-m", "quarnelox_py", "collect", "tests",
                           "--out-json", str(answer)], cwd=project,
                          env=child_env(**{"PYTHONPATH": None, **env}), capture_output=True,
                          text=True, timeout=TIMEOUT)
    assert done.returncode == 0, done.stderr
    return json.loads(answer.read_text())["items"]


def test_install_script_copies_the_package_into_purelib(tmp_path):
    python = _venv(tmp_path / "venv")
    done = subprocess.run([str(SOURCE_DIR / "scripts" / "install-companion"), str(python)],
                          capture_output=True, text=True, timeout=TIMEOUT)
    assert done.returncode == 0, done.stderr
    purelib = subprocess.run(
        [str(python), "-c", "import sysconfig; print(sysconfig.get_paths()['purelib'])"],
        capture_output=True, text=True, timeout=TIMEOUT).stdout.strip()
    installed = sorted(p.name for p in (tmp_path / purelib / "quarnelox_py").glob("*.py"))
    assert installed == sorted(p.name for p in (PACKAGE_DIR / "quarnelox_py").glob("*.py"))
    assert list((tmp_path / purelib / "quarnelox_py" / "__pycache__").glob("_runner.*.pyc"))
    project = tmp_path / "project"
    write_tree(project, {"tests/test_a.py": "def test_a():\n    pass\n"})
    assert _collect_with(python, project, tmp_path) == [
        {"path": "tests/test_a.py", "qualname": "test_a"}]
    # Installing again replaces the copy.
    again = subprocess.run([str(SOURCE_DIR / "scripts" / "install-companion"), str(python)],
                           capture_output=True, text=True, timeout=TIMEOUT)
    assert again.returncode == 0, again.stderr


def test_pyproject_builds_with_pip(tmp_path):
    probe = subprocess.run([PYTHON, "-c", BACKEND_PROBE], capture_output=True, timeout=TIMEOUT)
    if probe.returncode != 0:
        pytest.skip("no build backend: pip, setuptools >= 61 and wheel support are needed")
    source = tmp_path / "src"
    shutil.copytree(PACKAGE_DIR, source, ignore=shutil.ignore_patterns(
        "tests", "__pycache__", "*.egg-info", "build"))
    target = tmp_path / "target"
    done = subprocess.run([PYTHON, "-m", "pip", "install", "--no-build-isolation", "--no-deps",
                           "--no-index", "--target", str(target), str(source)],
                          capture_output=True, text=True, timeout=TIMEOUT,
                          env=child_env(PIP_DISABLE_PIP_VERSION_CHECK="1"))
    assert done.returncode == 0, done.stdout + done.stderr
    assert (target / "quarnelox_py" / "mcp_server.py").is_file()
    assert not (target / "tests").exists()
    project = tmp_path / "project"
    write_tree(project, {"tests/test_a.py": "def test_a():\n    pass\n"})
    assert _collect_with(PYTHON, project, tmp_path, PYTHONPATH=str(target)) == [
        {"path": "tests/test_a.py", "qualname": "test_a"}]

"""End-to-end runs of the default mode on test forms that pytest collects in its own way.

Each project is also run by pytest itself, which must count the same passes and failures.
"""

import os
import re
import subprocess

from conftest import PYTHON


def pytest_counts(project):
    """{"passed": n, "failed": n, ...} from pytest's summary line for the project."""
    env = dict(os.environ)
    env.pop("PYTHONPATH", None)
    env.pop("PYTEST_ADDOPTS", None)
    done = subprocess.run([PYTHON, "-m", "pytest", "-q", "-p", "no:cacheprovider"],
                          cwd=project.root, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=120)
    last = done.stdout.strip().splitlines()[-1]
    return {kind: int(n) for n, kind in re.findall(r"(\d+) (\w+)", last)}


def outcomes(doc):
    return {(r["path"], r["test"]): r["passed"] for r in doc["data"]["results"]}


def assert_agrees_with_pytest(project, doc):
    counts = pytest_counts(project)
    assert (counts.get("passed", 0), counts.get("failed", 0)) == (
        doc["summary"]["passed"], doc["summary"]["failed"]), counts


def test_testcase_whose_only_test_is_run_test(project):
    project.write("tests/test_rt.py", """
        import unittest

        class TestOnlyRunTest(unittest.TestCase):
            def runTest(self):
                self.assertEqual(1, 2)

        class TestPassingRunTest(unittest.TestCase):
            def runTest(self):
                self.assertEqual(1, 1)
        """)
    done, doc = project.run_json()
    assert done.returncode == 1, done.stderr
    assert outcomes(doc) == {("tests/test_rt.py", "TestOnlyRunTest.runTest"): False,
                             ("tests/test_rt.py", "TestPassingRunTest.runTest"): True}
    [error] = [r["error"] for r in doc["data"]["results"] if not r["passed"]]
    assert error.startswith("AssertionError: 1 != 2\n"), error
    assert_agrees_with_pytest(project, doc)


def test_test_files_that_skip_themselves_on_import(project):
    project.write("tests/test_optional.py", """
        import pytest
        pytest.importorskip("qlx_no_such_dependency")

        def test_needs_it():
            pass
        """)
    project.write("tests/test_module_skip.py", """
        import pytest
        pytest.skip("not on this machine", allow_module_level=True)

        def test_here():
            pass
        """)
    project.write("tests/test_unittest_skip.py", """
        import unittest
        raise unittest.SkipTest("no resource")

        def test_with_resource():
            pass
        """)
    project.write("tests/test_calc.py", """
        def test_adds():
            assert 1 + 2 == 3

        def test_adds_wrongly():
            assert 1 + 1 == 3
        """)
    done, doc = project.run_json()
    assert done.returncode == 1, done.stderr
    assert doc.get("error") is None, doc["error"]
    assert outcomes(doc) == {("tests/test_calc.py", "test_adds"): True,
                             ("tests/test_calc.py", "test_adds_wrongly"): False}
    assert_agrees_with_pytest(project, doc)

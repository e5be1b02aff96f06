"""`python -m quarnelox_py run`: outcome, error text, captured output and hooks."""

import json
import subprocess

import pytest

from conftest import (PYTHON, TIMEOUT, child_env, child_has_pytest, extract_error_line,
                      write_tree)


def marked_line(source, marker="# <-"):
    """The 1-based number of the line of `source` (after dedent) that holds `marker`."""
    import textwrap
    for number, line in enumerate(textwrap.dedent(source).split("\n"), 1):
        if marker in line:
            return number
    raise AssertionError("no marker in the source")


HELPER = """
    def explode(value):
        raise ValueError("bad value %d" % value)
    """

# (id, test module source, qualified name, first line of the error text, strings in the text)
# The line that the error must name carries the marker "# <-".
FAILURES = [
    ("bare-assert", """
        def add(a, b):
            return a + b

        def test_add():
            assert add(1, 1) == 3  # <-
        """, "test_add", "AssertionError: assert add(1, 1) == 3", []),
    ("bare-assert-over-lines", """
        def add(a, b):
            return a + b

        def test_add():
            assert add(1,  # <-
                       1  # the second
                       ) == 3
        """, "test_add", "AssertionError: assert add(1, 1 ) == 3", []),
    ("assert-message", """
        def test_msg():
            assert False, "boom\\nsecond line"  # <-
        """, "test_msg", "AssertionError: boom", ["second line"]),
    ("exception-in-other-module", """
        import helper

        def test_calls_helper():
            x = 1
            helper.explode(x)  # <-
        """, "test_calls_helper", "ValueError: bad value 1", ['helper.py", line 3']),
    ("exception-in-local-helper", """
        def local(v):
            raise KeyError(v)  # <-

        def test_local():
            local("k")
        """, "test_local", "KeyError: 'k'", []),
    ("message-mentions-line", """
        def test_lines():
            raise ValueError("bad pipeline at line 99")  # <-
        """, "test_lines", "ValueError: bad pipel\u2060ine at l\u2060ine 99",
     ["ValueError: bad pipeline at line 99"]),
    ("raise-assertionerror", """
        def test_raise():
            raise AssertionError  # <-
        """, "test_raise", "AssertionError", []),
    ("system-exit", """
        import sys

        def test_exit():
            sys.exit(3)  # <-
        """, "test_exit", "SystemExit: 3", []),
    ("keyboard-interrupt", """
        def test_interrupt():
            raise KeyboardInterrupt  # <-
        """, "test_interrupt", "KeyboardInterrupt", []),
    ("fixture-parameters", """
        def test_wants(tmp_path, capsys, flag=True):  # <-
            pass
        """, "test_wants", None, ["tmp_path, capsys", "--compat"]),
    ("import-error", """
        import os
        raise RuntimeError("at import")  # <-

        def test_never():
            pass
        """, "test_never", "RuntimeError: at import", []),
    ("syntax-error", """
        def test_x():
            x = (  # <-
        """, "test_x", None, ["SyntaxError"]),
    ("method-failure", """
        class TestThing:
            def test_m(self):
                assert self.value() == 2  # <-

            def value(self):
                return 1
        """, "TestThing.test_m", "AssertionError: assert self.value() == 2", []),
    ("testcase-failure", """
        import unittest

        class TestCase1(unittest.TestCase):
            def setUp(self):
                self.x = 1

            def test_eq(self):
                self.assertEqual(self.x, 2)  # <-
        """, "TestCase1.test_eq", "AssertionError: 1 != 2", []),
    ("testcase-inherited", """
        import unittest

        class Base(unittest.TestCase):
            def test_base(self):
                self.assertEqual(self.kind(), "base")  # <-

            def kind(self):
                return "base"

        class Derived(Base):
            def kind(self):
                return "derived"
        """, "Derived.test_base", "AssertionError: 'derived' != 'base'", []),
    ("testcase-run-test", """
        import unittest

        class TestOnlyRunTest(unittest.TestCase):
            def runTest(self):
                self.assertEqual(1, 2)  # <-
        """, "TestOnlyRunTest.runTest", "AssertionError: 1 != 2", []),
    ("teardown-fails-passing-test", """
        def teardown_function(function):
            raise OSError("cleanup went wrong")  # <-

        def test_fine():
            pass
        """, "test_fine", "OSError: cleanup went wrong", []),
    ("setup-module-fails", """
        def setup_module(module):
            raise RuntimeError("no database")  # <-

        def test_needs_db():
            print("body ran")
        """, "test_needs_db", "RuntimeError: no database", []),
    ("async-test", """
        async def test_coro():  # <-
            raise AssertionError("never awaited")
        """, "test_coro", None, ["async", "--compat"]),
    ("generator-test", """
        def test_gen():  # <-
            yield 1
        """, "test_gen", None, ["generator"]),
]


@pytest.mark.parametrize("source, qual, line1, contains",
                         [c[1:] for c in FAILURES], ids=[c[0] for c in FAILURES])
def test_failure_text(tmp_path, run_test, source, qual, line1, contains):
    write_tree(tmp_path, {"tests/test_case.py": source, "tests/helper.py": HELPER})
    got = run_test(tmp_path, "tests/test_case.py", qual)
    assert got.returncode == 1
    assert got.passed is False
    assert got.stdout == ""
    lines = got.error.split("\n")
    if line1 is not None:
        assert lines[0] == line1
    assert "line" not in lines[0]
    expected = marked_line(source)
    assert lines[1] == "    at tests/test_case.py, line %d" % expected
    assert extract_error_line(got.error) == expected
    for text in contains:
        assert text in got.error
    assert "quarnelox_py" not in got.error, "the runner's own frames are left out"
    assert "body ran" not in got.error


def test_failure_text_holds_the_traceback(tmp_path, run_test):
    source = """
        def inner():
            raise ValueError("deep")

        def test_chain():
            try:
                inner()
            except ValueError as exc:
                raise RuntimeError("wrapped") from exc
        """
    write_tree(tmp_path, {"tests/test_case.py": source})
    got = run_test(tmp_path, "tests/test_case.py", "test_chain")
    assert got.line1() == "RuntimeError: wrapped"
    tail = got.error.split("\n", 2)[2]
    assert tail.startswith("Traceback (most recent call last):")
    assert 'test_case.py", line 3, in inner' in tail
    assert "ValueError: deep" in tail
    assert "direct cause" in tail
    assert tail.endswith("RuntimeError: wrapped")


PASSES = [
    ("plain", "def test_ok():\n    assert 1 + 1 == 2\n", "test_ok", None),
    ("method", "class TestA:\n    def test_ok(self):\n        pass\n", "TestA.test_ok", None),
    ("staticmethod", "class TestA:\n    @staticmethod\n    def test_ok():\n        pass\n",
     "TestA.test_ok", None),
    ("defaults-are-not-fixtures", "def test_ok(x=1, *, y=2):\n    assert x + y == 3\n",
     "test_ok", None),
    ("unittest-skiptest", "import unittest\n\ndef test_s():\n"
     "    raise unittest.SkipTest('not now')\n", "test_s", "skipped: not now"),
    ("testcase-skip", "import unittest\n\nclass T(unittest.TestCase):\n"
     "    @unittest.skip('later')\n    def test_s(self):\n        self.fail()\n",
     "T.test_s", "skipped: later"),
    ("testcase-skip-in-setup", "import unittest\n\nclass T(unittest.TestCase):\n"
     "    def setUp(self):\n        self.skipTest('no resource')\n"
     "    def test_s(self):\n        self.fail()\n", "T.test_s", "skipped: no resource"),
    ("testcase-pass", "import unittest\n\nclass T(unittest.TestCase):\n"
     "    def test_p(self):\n        self.assertTrue(True)\n", "T.test_p", None),
    ("testcase-run-test-from-mixin", "import unittest\n\nclass Check:\n"
     "    def runTest(self):\n        self.assertEqual(self.value, 1)\n\n"
     "class T(Check, unittest.TestCase):\n    def setUp(self):\n        self.value = 1\n",
     "T.runTest", None),
    ("testcase-expected-failure", "import unittest\n\nclass T(unittest.TestCase):\n"
     "    @unittest.expectedFailure\n    def test_p(self):\n        self.fail()\n",
     "T.test_p", None),
    ("pytest-skip", "import pytest\n\ndef test_s():\n    pytest.skip('needs network')\n",
     "test_s", "skipped: needs network"),
    ("pytest-module-skip", "import pytest\npytest.skip('all of it', allow_module_level=True)\n",
     "test_s", "skipped: all of it"),
    ("pytest-skip-mark", "import pytest\n\n@pytest.mark.skip(reason='broken')\n"
     "def test_s(tmp_path):\n    assert 0\n", "test_s", "skipped: broken"),
    ("pytest-skipif-mark", "import sys, pytest\n\n"
     "@pytest.mark.skipif(sys.platform != 'nowhere', reason='not here')\n"
     "def test_s():\n    assert 0\n", "test_s", "skipped: not here"),
    ("pytest-skip-mark-on-testcase", "import pytest, unittest\n\n"
     "@pytest.mark.skip(reason='whole class')\nclass T(unittest.TestCase):\n"
     "    def test_s(self):\n        self.fail()\n", "T.test_s", "skipped: whole class"),
    ("pytest-skipif-false", "import pytest\n\n@pytest.mark.skipif(False, reason='x')\n"
     "def test_s():\n    pass\n", "test_s", None),
]


@pytest.mark.parametrize("source, qual, error", [c[1:] for c in PASSES],
                         ids=[c[0] for c in PASSES])
def test_passes_and_skips(tmp_path, run_test, source, qual, error):
    if "pytest" in source and not child_has_pytest():
        pytest.skip("pytest is not installed for %s" % PYTHON)
    write_tree(tmp_path, {"tests/test_case.py": source})
    got = run_test(tmp_path, "tests/test_case.py", qual)
    assert (got.returncode, got.passed, got.error) == (0, True, error), got.answer
    assert isinstance(got.answer["duration_ms"], int) and got.answer["duration_ms"] >= 0
    assert got.stdout == ""


@pytest.mark.parametrize("qual, message", [
    ("test_missing", "the module has no attribute 'test_missing'"),
    ("TestA.test_missing", "TestA has no attribute 'test_missing'"),
    ("TestA", "not a test function or method"),
    ("", "not a qualified name"),
])
def test_unresolvable_name(tmp_path, run_test, qual, message):
    write_tree(tmp_path, {"tests/test_case.py": "class TestA:\n    def test_a(self):\n"
                                                "        pass\n"})
    got = run_test(tmp_path, "tests/test_case.py", qual)
    assert got.returncode == 1 and got.passed is False
    assert message in got.line1()
    assert extract_error_line(got.error) == 0


def test_output_is_captured(tmp_path, run_test):
    source = """
        import os, subprocess, sys

        def test_noisy():
            print("from print")
            sys.stderr.write("from stderr\\n")
            os.write(1, b"from fd 1\\n")
            subprocess.run(["/bin/sh", "-c", "echo from child; echo child err >&2"])
            assert False, "failed after output"

        def test_quiet_pass():
            print('{"passed": false}')
            os.write(1, b"fd noise\\n")
        """
    write_tree(tmp_path, {"tests/test_case.py": source})
    got = run_test(tmp_path, "tests/test_case.py", "test_noisy")
    assert got.stdout == "" and got.stderr == ""
    out_head = got.error.index("----- captured stdout -----\n")
    err_head = got.error.index("----- captured stderr -----\n")
    assert out_head < err_head
    out = got.error[out_head:err_head]
    err = got.error[err_head:]
    assert "from print\nfrom fd 1\nfrom child\n" in out
    assert "from stderr\nchild err" in err
    passing = run_test(tmp_path, "tests/test_case.py", "test_quiet_pass")
    assert (passing.passed, passing.error, passing.stdout) == (True, None, "")


def test_hooks_run_in_order(tmp_path, run_test):
    source = """
        LOG = __import__("os").path.join(__import__("os").path.dirname(__file__), "log.txt")

        def log(text):
            with open(LOG, "a") as f:
                f.write(text + "\\n")

        def setup_module(module):
            log("setup_module " + module.__name__)

        def teardown_module():
            log("teardown_module")

        def setup_function(function):
            log("setup_function " + function.__name__)

        def teardown_function(function):
            log("teardown_function " + function.__name__)

        def test_f():
            log("test_f")

        class TestK:
            @classmethod
            def setup_class(cls):
                log("setup_class " + cls.__name__)

            def teardown_class(cls):
                log("teardown_class " + cls.__name__)

            def setup_method(self, method):
                log("setup_method " + method.__name__)

            def teardown_method(self):
                log("teardown_method")

            def test_m(self):
                log("test_m")
        """
    write_tree(tmp_path, {"tests/test_case.py": source})
    log = tmp_path / "tests" / "log.txt"
    assert run_test(tmp_path, "tests/test_case.py", "test_f").passed
    assert log.read_text().split("\n")[:-1] == [
        "setup_module test_case", "setup_function test_f", "test_f",
        "teardown_function test_f", "teardown_module"]
    log.unlink()
    assert run_test(tmp_path, "tests/test_case.py", "TestK.test_m").passed
    assert log.read_text().split("\n")[:-1] == [
        "setup_module test_case", "setup_class TestK", "setup_method test_m", "test_m",
        "teardown_method", "teardown_class TestK", "teardown_module"]


def test_unittest_fixtures_run(tmp_path, run_test):
    source = """
        import unittest
        EVENTS = []

        def setUpModule():
            EVENTS.append("setUpModule")

        class T(unittest.TestCase):
            @classmethod
            def setUpClass(cls):
                EVENTS.append("setUpClass")

            def setUp(self):
                EVENTS.append("setUp")

            def tearDown(self):
                EVENTS.append("tearDown")

            def test_events(self):
                self.assertEqual(EVENTS, ["setUpModule", "setUpClass", "setUp"])
                self.addCleanup(print, "cleanup ran")
                self.fail("show output")
        """
    write_tree(tmp_path, {"tests/test_case.py": source})
    got = run_test(tmp_path, "tests/test_case.py", "T.test_events")
    assert got.line1() == "AssertionError: show output"
    assert got.error.endswith("----- captured stdout -----\ncleanup ran")


def test_package_test_file_imports_as_pytest_does(tmp_path, run_test):
    # tests/ holds no __init__.py, tests/pkg does: tests/ goes first on sys.path and the
    # module is pkg.test_mod, so relative imports work.
    write_tree(tmp_path, {
        "tests/pkg/__init__.py": "",
        "tests/pkg/helpers.py": "VALUE = 42\n",
        "tests/pkg/test_mod.py": """
            import sys
            from . import helpers

            def test_where():
                assert __name__ == "pkg.test_mod"
                assert sys.path[0].endswith("tests")
                assert helpers.VALUE == 42
            """,
    })
    got = run_test(tmp_path, "tests/pkg/test_mod.py", "test_where")
    assert got.passed, got.error


def test_answer_is_valid_json_for_awkward_text(tmp_path, run_test):
    source = r'''
        def test_awkward():
            raise ValueError('quote " backslash \\ tab \t bell \a nul \0 é ☃ \udcff end')
        '''
    write_tree(tmp_path, {"tests/test_case.py": source})
    got = run_test(tmp_path, "tests/test_case.py", "test_awkward")
    assert got.line1() == ('ValueError: quote " backslash \\ tab \t bell \a nul \0 é ☃ '
                           '\\udcff end')


def test_test_that_changes_directory_still_answers(tmp_path):
    write_tree(tmp_path, {"tests/test_case.py": "import os\n\ndef test_cd():\n"
                                                "    os.chdir('/')\n"})
    done = subprocess.run(
        [PYTHON, "-m", "quarnelox_py", "run", "--path", "tests/test_case.py", "--qual",
         "test_cd", "--out-json", "answer.json"],
        cwd=tmp_path, env=child_env(), capture_output=True, text=True, timeout=TIMEOUT)
    assert done.returncode == 0, done.stderr
    assert json.loads((tmp_path / "answer.json").read_text())["passed"] is True


def test_without_answer_file_the_answer_goes_to_stdout(tmp_path):
    write_tree(tmp_path, {"tests/test_case.py": "def test_p():\n    print('hidden')\n"})
    done = subprocess.run(
        [PYTHON, "-m", "quarnelox_py", "run", "--path", "tests/test_case.py", "--qual",
         "test_p", "--out-json", str(tmp_path / "no" / "such" / "dir.json")],
        cwd=tmp_path, env=child_env(), capture_output=True, text=True, timeout=TIMEOUT)
    assert done.returncode == 0
    assert json.loads(done.stdout) == {"passed": True, "duration_ms": json.loads(
        done.stdout)["duration_ms"], "error": None}
    assert "cannot write" in done.stderr


@pytest.mark.parametrize("args", [
    ["--path", "tests/test_case.py"],
    ["--qual", "test_p"],
    ["--path", "tests/test_case.py", "--qual"],
    ["--path", "x", "--qual", "y", "--bogus", "z"],
])
def test_usage_errors(tmp_path, args):
    done = subprocess.run([PYTHON, "-m", "quarnelox_py", "run", *args], cwd=tmp_path,
                          env=child_env(), capture_output=True, text=True, timeout=TIMEOUT)
    assert done.returncode == 2
    assert "usage:" in done.stderr
    assert done.stdout == ""


@pytest.mark.parametrize("path", ["tests/test_gone.py", "tests", ""])
def test_missing_test_file_fails(tmp_path, run_test, path):
    (tmp_path / "tests").mkdir()
    got = run_test(tmp_path, path, "test_x")
    assert got.returncode == 1 and got.passed is False
    assert got.line1() == "the test file %s does not exist or is not a file" % path


def test_exit_waits_for_threads_and_runs_atexit_handlers(tmp_path, run_test):
    source = """
        import atexit, pathlib, threading, time

        HERE = pathlib.Path(__file__).parent

        def late_write():
            time.sleep(0.3)
            (HERE / "thread.txt").write_text("done")

        def test_leaves_work_behind():
            atexit.register(lambda: (HERE / "atexit.txt").write_text("done"))
            threading.Thread(target=late_write).start()
        """
    write_tree(tmp_path, {"tests/test_case.py": source})
    got = run_test(tmp_path, "tests/test_case.py", "test_leaves_work_behind")
    assert got.passed and got.returncode == 0
    assert (tmp_path / "tests" / "thread.txt").read_text() == "done"
    assert (tmp_path / "tests" / "atexit.txt").read_text() == "done"

"""`python -m quarnelox_py collect`: which tests it finds, in which order, and its errors."""

import os
import textwrap

import pytest

from conftest import child_has_pytest, write_tree

TREE = {
    "tests/test_funcs.py": """
        import unittest

        def helper():
            pass

        def test_b():
            pass

        def test_a():
            pass

        test_value = 5

        class TestPlain:
            def test_z(self):
                pass

            def test_y(self):
                pass

            def helper(self):
                pass

        class TestPlainChild(TestPlain):
            def test_child(self):
                pass

        class TestWithInit:
            def __init__(self):
                pass

            def test_never(self):
                pass

        class Helper:
            def test_not_collected(self):
                pass

        class Base(unittest.TestCase):
            def test_base(self):
                pass

        class Derived(Base):
            def test_own(self):
                pass

            def not_a_test(self):
                pass
        """,
    "tests/unit/test_same.py": "def test_in_unit():\n    pass\n",
    "tests/other/test_same.py": "def test_in_other():\n    pass\n",
    # Same package name in two folders: both modules are "pkg.test_p".
    "tests/pa/pkg/__init__.py": "",
    "tests/pa/pkg/test_p.py": "from . import mod\n\ndef test_pa():\n    assert mod.WHERE == 'a'\n",
    "tests/pa/pkg/mod.py": "WHERE = 'a'\n",
    "tests/pb/pkg/__init__.py": "",
    "tests/pb/pkg/test_p.py": "from . import mod\n\ndef test_pb():\n    assert mod.WHERE == 'b'\n",
    "tests/pb/pkg/mod.py": "WHERE = 'b'\n",
    "tests/widget_test.py": "def test_widget():\n    pass\n",
    "tests/notes.py": "def test_in_notes():\n    pass\n",
    "tests/conftest.py": "def test_in_conftest():\n    pass\n",
    "tests/Test_upper.py": "def test_upper():\n    pass\n",
    "tests/.venv/test_venv.py": "def test_venv():\n    pass\n",
    "tests/env/test_env.py": "def test_env():\n    pass\n",
    "tests/node_modules/test_nm.py": "def test_nm():\n    pass\n",
    "tests/thing.egg-info/test_egg.py": "def test_egg():\n    pass\n",
    "tests/.quarnelox_cache/test_cache.py": "def test_cache():\n    pass\n",
    "tests/" + "/".join("d%d" % i for i in range(1, 10)) + "/test_deep10.py":
        "def test_deep10():\n    pass\n",
    "tests/" + "/".join("d%d" % i for i in range(1, 11)) + "/test_deep11.py":
        "def test_deep11():\n    pass\n",
    "checks.py": "def test_check():\n    pass\n",
    "outside/test_target.py": "def test_target():\n    pass\n",
}

DEEP = "tests/" + "/".join("d%d" % i for i in range(1, 10)) + "/test_deep10.py"


@pytest.fixture
def tree(tmp_path):
    write_tree(tmp_path, TREE)
    os.symlink(tmp_path / "outside/test_target.py", tmp_path / "tests/test_link.py")
    os.symlink(tmp_path / "outside", tmp_path / "tests/linked_dir")
    return tmp_path


def test_collects_functions_classes_and_testcases_in_order(tree, collect):
    got = collect(tree, "tests", "checks.py")
    assert got.returncode == 0, got.stderr
    assert got.pairs() == [
        (DEEP, "test_deep10"),
        ("tests/other/test_same.py", "test_in_other"),
        ("tests/pa/pkg/test_p.py", "test_pa"),
        ("tests/pb/pkg/test_p.py", "test_pb"),
        ("tests/test_funcs.py", "test_b"),
        ("tests/test_funcs.py", "test_a"),
        ("tests/test_funcs.py", "TestPlain.test_z"),
        ("tests/test_funcs.py", "TestPlain.test_y"),
        ("tests/test_funcs.py", "TestPlainChild.test_child"),
        ("tests/test_funcs.py", "TestPlainChild.test_z"),
        ("tests/test_funcs.py", "TestPlainChild.test_y"),
        ("tests/test_funcs.py", "Base.test_base"),
        ("tests/test_funcs.py", "Derived.test_own"),
        ("tests/test_funcs.py", "Derived.test_base"),
        ("tests/unit/test_same.py", "test_in_unit"),
        ("tests/widget_test.py", "test_widget"),
        ("checks.py", "test_check"),
    ]
    assert got.stdout == ""


@pytest.mark.parametrize("paths, expected", [
    # A file is collected whatever its name.
    (["tests/notes.py"], [("tests/notes.py", "test_in_notes")]),
    # A file reached from two test paths is collected once, from the first.
    (["tests/unit", "tests/unit/test_same.py"], [("tests/unit/test_same.py", "test_in_unit")]),
    # The path as reached from the test path, trailing separator and all.
    (["tests/unit/"], [("tests/unit/test_same.py", "test_in_unit")]),
    # A test path that is a link to a folder is walked.
    (["tests/linked_dir"], [("tests/linked_dir/test_target.py", "test_target")]),
    # No test paths: no items.
    ([], []),
])
def test_paths_as_given(tree, collect, paths, expected):
    got = collect(tree, *paths)
    assert got.returncode == 0, got.stderr
    assert got.pairs() == expected


def test_absolute_test_path_gives_absolute_paths(tree, collect):
    unit = str(tree / "tests" / "unit")
    got = collect(tree, unit)
    assert got.returncode == 0, got.stderr
    assert got.pairs() == [(unit + "/test_same.py", "test_in_unit")]


@pytest.mark.parametrize("source, message", [
    ("import no_such_module_here\n", "ModuleNotFoundError: No module named 'no_such_module_here'"),
    ("def test_x():\n    x = (\n", "SyntaxError"),
    ("raise RuntimeError('kaput')\n", "RuntimeError: kaput"),
    ("import sys\nsys.exit(0)\n", "SystemExit: 0"),
])
def test_import_error_is_reported_with_exit_status_2(tmp_path, collect, source, message):
    write_tree(tmp_path, {"tests/test_good.py": "def test_good():\n    pass\n",
                          "tests/test_broken.py": source})
    got = collect(tmp_path, "tests")
    assert got.returncode == 2
    assert not got.answer_exists
    assert "tests/test_broken.py" in got.stderr
    assert message in got.stderr
    assert "test_good.py" not in got.stderr
    if "SyntaxError" not in message:
        assert "Traceback (most recent call last)" in got.stderr
        assert 'test_broken.py", line' in got.stderr


def test_missing_path_is_an_error(tree, collect):
    got = collect(tree, "tests/unit", "no/such/place")
    assert got.returncode == 2
    assert not got.answer_exists
    assert "no/such/place" in got.stderr


def test_module_name_clash_with_a_loaded_module_is_reported(tmp_path, collect):
    # "os" is loaded before any test file; a test file of that name cannot replace it, and
    # the clash must say so instead of collecting the wrong module's tests.
    write_tree(tmp_path, {"os.py": "def test_j():\n    pass\n"})
    got = collect(tmp_path, "os.py")
    assert got.returncode == 2
    assert "import file mismatch" in got.stderr


def test_usage_error(tmp_path, collect):
    import subprocess
    from conftest import PYTHON, TIMEOUT, child_env
    done = subprocess.run([PYTHON, "-m", "quarnelox_py", "collect", "tests"], cwd=tmp_path,
                          env=child_env(), capture_output=True, text=True, timeout=TIMEOUT)
    assert done.returncode == 2
    assert "--out-json" in done.stderr


# Fixtures named as tests, at module level and in a test class, beside the tests that use them.
FIXTURES_AS_TESTS = textwrap.dedent("""
    @fixture
    def test_value():
        return 3

    def test_uses(test_value):
        pass

    class TestPlain:
        @fixture
        def test_setup(self):
            pass

        def test_real(self, test_setup):
            pass
    """)


def test_real_pytest_fixtures_are_not_tests(tmp_path, collect):
    if not child_has_pytest():
        pytest.skip("the children's interpreter has no pytest")
    write_tree(tmp_path, {"tests/test_fix.py": "from pytest import fixture\n" + FIXTURES_AS_TESTS
                          + "\n@fixture(name='renamed')\ndef test_named():\n    pass\n"})
    got = collect(tmp_path, "tests")
    assert got.returncode == 0, got.stderr
    assert got.pairs() == [("tests/test_fix.py", "test_uses"),
                           ("tests/test_fix.py", "TestPlain.test_real")]


def test_fixtures_of_pytest_8_are_known_by_their_wrapper_type_without_importing_pytest(
        tmp_path, collect):
    # A stand-in for pytest 8's wrapper, a type of that name and module wrapping the function;
    # one of the same name in another module wraps a test.
    stand_in = textwrap.dedent("""
        import functools

        def wrapper_type(module):
            class FixtureFunctionDefinition:
                def __init__(self, function):
                    functools.update_wrapper(self, function)

            FixtureFunctionDefinition.__module__ = module
            return FixtureFunctionDefinition

        fixture = wrapper_type("_pytest.fixtures")

        @wrapper_type("elsewhere")
        def test_wrapped():
            pass
        """)
    refuse_import = "raise ImportError('the collector imported pytest')\n"
    write_tree(tmp_path, {"tests/test_fix.py": stand_in + FIXTURES_AS_TESTS,
                          "tests/pytest.py": refuse_import,
                          "tests/_pytest/__init__.py": refuse_import})
    got = collect(tmp_path, "tests/test_fix.py")
    assert got.returncode == 0, got.stderr
    assert got.pairs() == [("tests/test_fix.py", "test_wrapped"),
                           ("tests/test_fix.py", "test_uses"),
                           ("tests/test_fix.py", "TestPlain.test_real")]


def test_testcase_without_test_methods_gives_its_run_test(tmp_path, collect):
    source = """
        import unittest
        from unittest import FunctionTestCase, TestCase

        class OnlyRunTest(unittest.TestCase):
            def runTest(self):
                pass

        class InheritsRunTest(OnlyRunTest):
            pass

        class HasTests(OnlyRunTest):
            def test_own(self):
                pass

        class Mixin:
            def runTest(self):
                pass

        class FromMixin(Mixin, unittest.TestCase):
            pass

        class NoTests(unittest.TestCase):
            def helper(self):
                pass
        """
    write_tree(tmp_path, {"tests/test_rt.py": source})
    got = collect(tmp_path, "tests")
    assert got.returncode == 0, got.stderr
    assert got.pairs() == [("tests/test_rt.py", "OnlyRunTest.runTest"),
                           ("tests/test_rt.py", "InheritsRunTest.runTest"),
                           ("tests/test_rt.py", "HasTests.test_own"),
                           ("tests/test_rt.py", "FromMixin.runTest")]


REFUSE_IMPORT = "raise ImportError('the collector imported pytest')\n"
REFUSE_PYTEST = {"tests/pytest.py": REFUSE_IMPORT, "tests/_pytest/__init__.py": REFUSE_IMPORT}


@pytest.mark.parametrize("source, extra", [
    ("import pytest\npytest.importorskip('no_such_module_here')\n", {}),
    ("import pytest\npytest.skip('not here', allow_module_level=True)\n", {}),
    # Without pytest in the project the collector must not import it to know unittest's skip.
    ("import unittest\nraise unittest.SkipTest('not here')\n", REFUSE_PYTEST),
], ids=["importorskip", "pytest-skip-module-level", "unittest-skiptest"])
def test_file_that_skips_itself_on_import_gives_no_test(tmp_path, collect, source, extra):
    if "pytest" in source and not child_has_pytest():
        pytest.skip("the children's interpreter has no pytest")
    write_tree(tmp_path, {"tests/test_a.py": "def test_a():\n    pass\n",
                          "tests/test_skipped.py": source + "\ndef test_never():\n    pass\n",
                          "tests/test_z.py": "def test_z():\n    pass\n", **extra})
    got = collect(tmp_path, "tests")
    assert got.returncode == 0, got.stderr
    assert got.pairs() == [("tests/test_a.py", "test_a"), ("tests/test_z.py", "test_z")]
    assert got.stderr == ""


def test_pytest_skip_without_module_level_is_an_import_error(tmp_path, collect):
    # pytest refuses a plain skip outside a test, and so does the collector.
    if not child_has_pytest():
        pytest.skip("the children's interpreter has no pytest")
    write_tree(tmp_path, {"tests/test_skipped.py": "import pytest\npytest.skip('oops')\n"})
    got = collect(tmp_path, "tests")
    assert got.returncode == 2
    assert not got.answer_exists
    assert "tests/test_skipped.py: error while importing the test file" in got.stderr
    assert "Skipped: oops" in got.stderr

"""--compat on projects whose pytest configuration or layout differs from qlx's defaults."""

import pytest

from conftest import config_text

PASS_AND_FAIL = """\
def test_pass():
    pass

def test_fail():
    assert 1 == 2
"""


def outcomes(doc):
    return {row["test"]: row["passed"] for row in doc["data"]["results"]}


@pytest.mark.parametrize("addopts", ["-v", "--verbose", "-ra -q"])
def test_collects_node_ids_whatever_verbosity_addopts_sets(project, addopts):
    deselect = "--deselect tests/test_a.py::test_deselected"  # still shapes the collection
    project.write("pytest.ini", f"[pytest]\naddopts = {addopts} {deselect}\n")
    project.write("tests/test_a.py", PASS_AND_FAIL + "\ndef test_deselected():\n    pass\n")
    done, doc = project.run_json("--compat")
    assert done.returncode == 1, done.stderr
    assert outcomes(doc) == {
        "tests/test_a.py::test_pass": True,
        "tests/test_a.py::test_fail": False,
    }


@pytest.mark.parametrize(
    "folder, ini, config",
    [
        ("backend", "pytest.ini", "[pytest]\n"),  # the backend folder marks the root
        ("pkg", "setup.cfg", "[tool:pytest]\n"),  # a pyproject.toml marks the root
    ],
)
def test_runs_node_ids_where_pytest_finds_its_ini_below_the_root(project, folder, ini, config):
    (project.root / "pytest.ini").unlink()
    if folder == "pkg":
        project.write("pyproject.toml", "[project]\nname = 'outer'\n")
    project.write(f"{folder}/{ini}", config)
    project.write(
        f"{folder}/tests/test_x.py",
        f"""\
        def test_pass(request):  # run under the node id that it was collected as
            assert request.node.nodeid == "{folder}/tests/test_x.py::test_pass"

        def test_fail():
            assert 1 == 2
        """,
    )
    done, doc = project.run_json("--compat")
    assert done.returncode == 1, done.stderr
    assert outcomes(doc) == {
        f"{folder}/tests/test_x.py::test_pass": True,
        f"{folder}/tests/test_x.py::test_fail": False,
    }
    failed = [r for r in doc["data"]["results"] if not r["passed"]]
    assert "assert 1 == 2" in failed[0]["error"]


def test_nothing_to_collect_is_an_empty_run(project):
    project.write("tests/test_empty.py", "VALUE = 1\n")
    done, doc = project.run_json("--compat")
    assert (done.returncode, done.stderr) == (0, "")
    assert doc["ok"] is True and doc["summary"]["total"] == 0


@pytest.mark.parametrize("test_paths", ["", 'test_paths = ["-x", "tests"]'])
def test_a_folder_named_like_an_option_is_handed_over_as_a_path(project, test_paths):
    project.write("quarn_config.toml", config_text(extra_python=test_paths))
    project.write("-x/test_a.py", PASS_AND_FAIL)
    project.write("tests/test_b.py", "def test_b():\n    pass\n")
    expected = {
        "-x/test_a.py::test_pass": True,
        "-x/test_a.py::test_fail": False,
        "tests/test_b.py::test_b": True,
    }
    done, doc = project.run_json("--compat")
    assert done.returncode == 1, done.stderr
    assert outcomes(doc) == expected
    _, again = project.run_json("--compat")
    assert {row["test"]: row["cached"] for row in again["data"]["results"]} == expected

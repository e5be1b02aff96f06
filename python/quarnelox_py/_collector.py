"""`collect`: finds the tests under the given test paths and writes them to the answer file.

The answer is `{"items": [{"path": ..., "qualname": ...}, ...]}`. Any path that does not exist
or any test file that fails to import is reported on standard error with exit status 2, and
no answer is written. A test file that skips itself while it is imported gives no test and is
no error.
"""

import json
import os
import sys
import types
import unittest

from quarnelox_py._runner import ModuleLoader, skip_reason

# A folder entry directly inside a test path is at depth 1; nothing deeper than this is listed.
MAX_DEPTH = 10

IGNORED_DIRS = frozenset((
    ".git", ".venv", "venv", "env", "__pycache__", ".pytest_cache", ".mypy_cache",
    "node_modules", ".tox", ".eggs", ".coverage", ".hypothesis", ".quarnelox_cache",
))


class UsageError(Exception):
    pass


def is_ignored_dir(name):
    return name in IGNORED_DIRS or name.endswith(".egg-info")


def is_test_file_name(name):
    """True for test_*.py and *_test.py (byte-wise, case-sensitive)."""
    return name.endswith(".py") and (name.startswith("test_") or name.endswith("_test.py"))


def parse_args(argv):
    paths = []
    out_json = None
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg == "--out-json":
            if i + 1 >= len(argv):
                raise UsageError("--out-json needs a file name")
            out_json = argv[i + 1]
            i += 2
            continue
        paths.append(arg)
        i += 1
    if out_json is None:
        raise UsageError("--out-json <file> is required")
    return paths, out_json


def as_text(value):
    """A path or name as JSON-safe text: undecodable bytes become U+FFFD."""
    return value.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def display_path(path):
    if os.sep != "/":
        path = path.replace(os.sep, "/")
    if os.altsep and os.altsep != "/":
        path = path.replace(os.altsep, "/")
    return path


def _join(folder, name):
    if folder.endswith("/") or folder.endswith(os.sep):
        return folder + name
    return folder + "/" + name


def walk_test_files(folder, shown, depth, found):
    """Append (file path, shown path) of the test files below `folder`, sorted by name.

    Links below the start are neither followed nor listed; ignored folders are not entered.
    """
    try:
        with os.scandir(folder) as it:
            entries = sorted(it, key=lambda e: e.name)
    except OSError:
        return
    for entry in entries:
        try:
            if entry.is_symlink():
                continue
            is_dir = entry.is_dir(follow_symlinks=False)
            is_file = not is_dir and entry.is_file(follow_symlinks=False)
        except OSError:
            continue
        if is_dir:
            if depth < MAX_DEPTH and not is_ignored_dir(entry.name):
                walk_test_files(entry.path, _join(shown, entry.name), depth + 1, found)
        elif is_file and is_test_file_name(entry.name):
            found.append((entry.path, _join(shown, entry.name)))


def find_test_files(paths, errors):
    """The test files under `paths` in order, each file once; missing paths go to `errors`."""
    found = []
    for path in paths:
        if os.path.isfile(path):
            found.append((path, path))
        elif os.path.isdir(path):
            walk_test_files(path, path, 1, found)
        else:
            errors.append("%s: no such file or folder" % as_text(path))
    unique = []
    seen = set()
    for path, shown in found:
        try:
            st = os.stat(path)
            key = (st.st_dev, st.st_ino)
        except OSError:
            key = os.path.abspath(path)
        if key in seen:
            continue
        seen.add(key)
        unique.append((path, display_path(shown)))
    return unique


def _is_function(obj):
    obj = getattr(obj, "__func__", obj)
    for _ in range(100):
        if isinstance(obj, types.FunctionType):
            return True
        obj = getattr(obj, "__wrapped__", None)
        if obj is None:
            return False
    return False


def _is_fixture(obj):
    """True for a pytest fixture, which is never a test whatever its name.

    pytest 7 marks the fixture function with `_pytestfixturefunction`; pytest 8 wraps it in
    `_pytest.fixtures.FixtureFunctionDefinition`. Both are recognised without importing pytest.
    """
    obj = getattr(obj, "__func__", obj)
    kind = type(obj)
    if (kind.__name__ == "FixtureFunctionDefinition"
            and kind.__module__ == "_pytest.fixtures"):
        return True
    try:
        return getattr(obj, "_pytestfixturefunction", None) is not None
    except Exception:
        return False


def _is_plain_test_class(name, cls):
    return (name.startswith("Test") and cls.__init__ is object.__init__
            and cls.__new__ is object.__new__)


def _class_test_names(cls, accept):
    """Test method names of `cls` in definition order, its own before the inherited ones."""
    names = []
    seen = set()
    for klass in cls.__mro__:
        if klass is object:
            continue
        for name, value in list(vars(klass).items()):
            if name in seen:
                continue
            seen.add(name)
            if name.startswith("test") and accept(cls, name, value):
                names.append(name)
    return names


def _plain_method(cls, name, value):
    return _is_function(value) and not _is_fixture(value)


def _testcase_method(cls, name, value):
    try:
        return callable(getattr(cls, name))
    except Exception:
        return False


# unittest's own bases, never loaded as tests even though FunctionTestCase has a `runTest`.
UNITTEST_BASES = (unittest.TestCase, unittest.FunctionTestCase)


def _testcase_test_names(cls):
    """The tests of a `unittest.TestCase` subclass as unittest's loader finds them: its `test*`
    methods, else its own or inherited `runTest`."""
    names = _class_test_names(cls, _testcase_method)
    if not names and cls not in UNITTEST_BASES and _testcase_method(cls, "runTest", None):
        names = ["runTest"]
    return names


def module_test_names(module):
    """The qualified names of the tests of `module`, in definition order."""
    names = []
    for name, obj in list(vars(module).items()):
        if isinstance(obj, type):
            if issubclass(obj, unittest.TestCase):
                names.extend(name + "." + m for m in _testcase_test_names(obj))
            elif _is_plain_test_class(name, obj):
                names.extend(name + "." + m for m in _class_test_names(obj, _plain_method))
        elif name.startswith("test") and _is_function(obj) and not _is_fixture(obj):
            names.append(name)
    return names


def skips_file(exc):
    """True when `exc`, raised while a test file is imported, skips that file as pytest takes
    it: unittest's `SkipTest`, or pytest's skip raised with `allow_module_level` (as
    `importorskip` does). pytest's skip without it is an error of the file."""
    return skip_reason(exc) is not None and bool(getattr(exc, "allow_module_level", True))


def collect(paths):
    """Return (items, errors)."""
    from quarnelox_py._failure import format_exception

    errors = []
    files = find_test_files(paths, errors)
    loader = ModuleLoader()
    items = []
    for path, shown in files:
        try:
            module = loader.load(path)
            names = module_test_names(module)
        except BaseException as exc:  # a test module may even raise SystemExit on import
            if skips_file(exc):
                continue
            errors.append("%s: error while importing the test file\n%s"
                          % (as_text(shown), format_exception(exc).rstrip("\n")))
            continue
        path_text = as_text(shown)
        items.extend({"path": path_text, "qualname": as_text(n)} for n in names)
    return items, errors


def main(argv):
    try:
        paths, out_json = parse_args(argv)
    except UsageError as exc:
        sys.stderr.write("quarnelox_py collect: %s\n" % exc)
        return 2
    items, errors = collect(paths)
    if errors:
        sys.stderr.write("".join(e + "\n" for e in errors))
        sys.stderr.flush()
        return 2
    try:
        with open(out_json, "w", encoding="utf-8") as f:
            json.dump({"items": items}, f, ensure_ascii=False)
    except OSError as exc:
        sys.stderr.write("quarnelox_py collect: cannot write %s: %s\n" % (out_json, exc))
        return 2
    return 0

"""What a plain passing test never needs, kept out of its start-up.

unittest classes, pytest's skip marks, tests that return a coroutine or a generator, test files
without a ".py" name, and JSON text for the answer's error.
"""

import os
import sys

from quarnelox_py._runner import call_hook, run_finalizers


def load_from_file(name, path):
    import importlib.util
    from importlib.machinery import SourceFileLoader

    parent = name.rpartition(".")[0]
    if parent:
        __import__(parent)
    loader = SourceFileLoader(name, path)
    spec = importlib.util.spec_from_file_location(name, path, loader=loader)
    module = importlib.util.module_from_spec(spec)
    sys.modules[name] = module
    try:
        loader.exec_module(module)
    except BaseException:
        sys.modules.pop(name, None)
        raise


def _marks(*owners):
    for owner in owners:
        marks = getattr(owner, "pytestmark", None)
        if marks is None:
            continue
        if not isinstance(marks, (list, tuple)):
            marks = [marks]
        for mark in marks:
            yield getattr(mark, "mark", mark)


def mark_skip_reason(module, cls, test):
    """The reason when a pytest `skip` or `skipif` mark applies to the test, else None."""
    for mark in _marks(test, cls, module):
        name = getattr(mark, "name", None)
        args = tuple(getattr(mark, "args", ()) or ())
        kwargs = dict(getattr(mark, "kwargs", {}) or {})
        if name == "skip":
            return kwargs.get("reason") or (args[0] if args else "unconditional skip")
        if name == "skipif":
            conditions = args
            if not conditions and "condition" in kwargs:
                conditions = (kwargs["condition"],)
            for condition in conditions:
                if isinstance(condition, str):
                    import platform
                    namespace = {"os": os, "sys": sys, "platform": platform}
                    namespace.update(vars(module))
                    hit = eval(condition, namespace)  # the test's own code, as pytest does
                    reason = kwargs.get("reason") or "condition: " + condition
                else:
                    hit = condition
                    reason = kwargs.get("reason") or "condition is true"
                if hit:
                    return reason
    return None


def check_returned(outcome, value, name):
    """A test that returned a coroutine or a generator did not run its body."""
    if hasattr(value, "__await__") or hasattr(value, "__anext__"):
        closer = getattr(value, "close", None) or getattr(value, "aclose", None)
        try:
            result = closer() if closer is not None else None
            if hasattr(result, "close"):
                result.close()
        except Exception:
            pass
        outcome.fail("%s is an async test: run qlx with --compat and an async pytest plugin"
                     % name, outcome.def_line)
    elif hasattr(value, "__next__") and hasattr(value, "send"):
        value.close()
        outcome.fail("%s is a generator, and yield tests are not supported" % name,
                     outcome.def_line)


def run_unittest(outcome, module, cls, method_name):
    """Run one method of a `unittest.TestCase` subclass through unittest itself."""
    import unittest

    class Result(unittest.TestResult):
        def addError(self, test, err):
            outcome.add(err[1], err[2])

        def addFailure(self, test, err):
            outcome.add(err[1], err[2])

        def addSkip(self, test, reason):
            if outcome.skip is None:
                outcome.skip = reason

        def addSubTest(self, test, subtest, err):
            if err is not None:
                outcome.add(err[1], err[2])

        def addUnexpectedSuccess(self, test):
            outcome.fail("%s passed, but it is marked as an expected failure" % test.id())

        def addExpectedFailure(self, test, err):
            pass

        def addSuccess(self, test):
            pass

    finalizers = []
    try:
        hook = getattr(module, "setup_module", None)
        if hook is not None:
            call_hook(hook, module)
        hook = getattr(module, "teardown_module", None)
        if hook is not None:
            finalizers.append((hook, module))
        case = cls(method_name)
        unittest.TestSuite([case]).run(Result())
    except BaseException as exc:
        outcome.add(exc)
    finally:
        run_finalizers(outcome, finalizers)


def json_string(text):
    """`text` as a JSON string; undecodable characters are kept as visible escapes."""
    text = text.encode("utf-8", "backslashreplace").decode("utf-8")
    table = {i: "\\u%04x" % i for i in range(32)}
    table.update({ord('"'): '\\"', ord("\\"): "\\\\", 8: "\\b", 9: "\\t", 10: "\\n",
                  12: "\\f", 13: "\\r"})
    return '"' + text.translate(table) + '"'

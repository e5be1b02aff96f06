"""`run`: runs one test in this process and writes its answer.

The answer is `{"passed": bool, "duration_ms": int, "error": text or null}`, written to the
`--out-json` file (on standard output only when there is no such file or it cannot be
written). Exit status 0 when the test passed, 1 when it failed, 2 on a usage error.

Every test pays for this module's start-up, so a passing test imports nothing beyond what
the interpreter has already loaded: the failure text, unittest support and the fallbacks
are imported only when they are needed.
"""

import os
import sys
from time import perf_counter

USAGE = "usage: python -m quarnelox_py run --path <file> --qual <qualname> --out-json <file>\n"


class UsageError(Exception):
    pass


def parse_args(argv):
    values = {"--path": None, "--qual": None, "--out-json": None}
    i = 0
    while i < len(argv):
        key = argv[i]
        if key not in values:
            raise UsageError("unexpected argument %r" % key)
        if i + 1 >= len(argv):
            raise UsageError("%s needs a value" % key)
        values[key] = argv[i + 1]
        i += 2
    if values["--path"] is None or values["--qual"] is None:
        raise UsageError("--path and --qual are required")
    return values["--path"], values["--qual"], values["--out-json"]


# --- importing the test file -----------------------------------------------------------
# As pytest's default ("prepend") import mode does: the first folder upwards from the
# file that holds no `__init__.py` goes to the front of `sys.path`, and the module is
# imported under its dotted package path below that folder.


def module_location(path):
    """Return (folder for sys.path, dotted module name, loaded by file) for a test file.

    `path` is absolute. A file whose name does not end in ".py", or whose stem holds a dot,
    cannot be found by the import system under its own name and is loaded from its file.
    """
    folder, base = os.path.split(path)
    if base.endswith(".py"):
        stem = base[:-3]
    else:
        stem = os.path.splitext(base)[0] or base
    by_file = not base.endswith(".py") or "." in stem
    names = [] if base == "__init__.py" else [stem.replace(".", "_")]
    while os.path.isfile(os.path.join(folder, "__init__.py")):
        parent, package = os.path.split(folder)
        if not package:
            break
        names.insert(0, package)
        folder = parent
    return folder, ".".join(names), by_file


def same_file(a, b):
    if not a or not b:
        return False
    try:
        return os.path.samefile(a, b)
    except (OSError, ValueError):
        return os.path.normcase(os.path.abspath(a)) == os.path.normcase(os.path.abspath(b))


class ModuleLoader:
    """Imports test files one after another in one interpreter.

    Two test files of the same name in different folders get the same module name. When a
    later file's name is held by a module that an earlier test file brought in, that module
    (and its submodules) is dropped from `sys.modules` so the later file can be imported;
    modules that were there before the first test import are never dropped.
    """

    def __init__(self):
        self._baseline = set(sys.modules)

    def load(self, path):
        """Import the test file `path` and return its module; raises what the import raises."""
        path = os.path.abspath(path)
        root, name, by_file = module_location(path)
        if not name:
            raise ImportError("cannot derive a module name for %s" % path)
        if not sys.path or sys.path[0] != root:
            sys.path.insert(0, root)
        self._forget_other(name, root, path)
        if by_file:
            from quarnelox_py._special import load_from_file
            load_from_file(name, path)
        else:
            __import__(name)
        module = sys.modules.get(name)
        if module is None or not same_file(getattr(module, "__file__", None), path):
            found = getattr(module, "__file__", None) if module is not None else None
            raise ImportError(
                "import file mismatch: module %r comes from %s, not from the test file %s; "
                "rename the test file or add __init__.py files so that its package path "
                "is unique" % (name, found, path))
        return module

    def _forget_other(self, name, root, path):
        parts = name.split(".")
        for i in range(1, len(parts) + 1):
            prefix = ".".join(parts[:i])
            module = sys.modules.get(prefix)
            if module is None:
                continue
            if i < len(parts):
                expected = os.path.join(root, *parts[:i])
                places = getattr(module, "__path__", None) or ()
                if any(same_file(p, expected) for p in places):
                    continue
            elif same_file(getattr(module, "__file__", None), path):
                continue
            if prefix in self._baseline:
                return
            doomed = [k for k in sys.modules if k == prefix or k.startswith(prefix + ".")]
            for key in doomed:
                if key not in self._baseline:
                    del sys.modules[key]
            return


# --- captured output -------------------------------------------------------------------


def _memory_file(name):
    try:
        return os.memfd_create("qlx-" + name)
    except (AttributeError, OSError):
        import tempfile
        f = tempfile.TemporaryFile()
        fd = os.dup(f.fileno())
        f.close()
        return fd


def _flush(stream):
    try:
        if stream is not None:
            stream.flush()
    except Exception:
        pass


class Capture:
    """Sends file descriptors 1 and 2 to memory files while the test runs.

    Capturing the descriptors, not only `sys.stdout`, keeps the output of subprocesses and
    C code off the real standard output, where qlx looks for an answer. A fatal error of the
    interpreter is still reported on the real standard error.
    """

    def __init__(self):
        self._saved = []
        self._faulthandler = None

    def start(self):
        for fd, name in ((1, "stdout"), (2, "stderr")):
            stream = getattr(sys, name)
            _flush(stream)
            try:
                saved = os.dup(fd)
            except OSError:
                continue
            try:
                memory = _memory_file(name)
                os.dup2(memory, fd)
            except OSError:
                os.close(saved)
                continue
            self._saved.append((fd, saved, memory, name, stream))
        for fd, saved, _, _, _ in self._saved:
            if fd == 2:
                try:
                    import faulthandler
                    faulthandler.enable(file=saved)
                    self._faulthandler = faulthandler
                except Exception:
                    pass

    def stop(self):
        """Restore the descriptors and streams; return {"stdout": text, "stderr": text}."""
        for _, _, _, name, stream in self._saved:
            _flush(getattr(sys, name, None))
            _flush(stream)
        if self._faulthandler is not None:
            try:
                self._faulthandler.disable()
            except Exception:
                pass
        texts = {}
        for fd, saved, memory, name, stream in self._saved:
            os.dup2(saved, fd)
            os.close(saved)
            setattr(sys, name, stream)
            chunks = []
            try:
                os.lseek(memory, 0, 0)
                while True:
                    chunk = os.read(memory, 1 << 16)
                    if not chunk:
                        break
                    chunks.append(chunk)
            except OSError:
                pass
            os.close(memory)
            texts[name] = b"".join(chunks).decode("utf-8", "replace")
        self._saved = []
        return texts


# --- outcome ---------------------------------------------------------------------------


def skip_reason(exc):
    """The reason when `exc` is unittest's or pytest's skip, else None."""
    case = sys.modules.get("unittest.case")
    if case is not None and isinstance(exc, case.SkipTest):
        return str(exc)
    outcomes = sys.modules.get("_pytest.outcomes")
    skipped = getattr(outcomes, "Skipped", None) if outcomes is not None else None
    if skipped is not None and isinstance(exc, skipped):
        return getattr(exc, "msg", None) or str(exc)
    return None


class Message:
    """A failure that is not an exception: a test that cannot be run as asked."""

    def __init__(self, text, lineno=None):
        self.text = text
        self.lineno = lineno


class Outcome:
    def __init__(self):
        self.failures = []      # (exception or Message, traceback)
        self.skip = None        # the reason of the first skip
        self.test_file = None   # the imported test module's file
        self.def_line = None    # the `def` line of the test, when known
        self.duration = 0.0

    def add(self, exc, tb=None):
        reason = skip_reason(exc)
        if reason is not None:
            if self.skip is None:
                self.skip = reason
            return
        self.failures.append((exc, tb if tb is not None else exc.__traceback__))

    def fail(self, text, lineno=None):
        self.failures.append((Message(text, lineno), None))


# --- running ---------------------------------------------------------------------------


def _takes_argument(fn):
    """True when `fn` takes a positional argument (beyond a bound `self`)."""
    func = getattr(fn, "__func__", fn)
    code = getattr(func, "__code__", None)
    if code is None:
        return True
    count = code.co_argcount
    if getattr(fn, "__self__", None) is not None and hasattr(fn, "__func__"):
        count -= 1
    return count > 0 or bool(code.co_flags & 0x04)  # 0x04: *args


def call_hook(hook, argument):
    """Call an xunit hook, giving it `argument` when it takes one."""
    if _takes_argument(hook):
        hook(argument)
    else:
        hook()


def run_finalizers(outcome, finalizers):
    """Call each (hook, argument) of `finalizers` last first, adding what each raises to
    `outcome`; every hook runs whatever the others raise."""
    for hook, argument in reversed(finalizers):
        try:
            call_hook(hook, argument)
        except BaseException as exc:
            outcome.add(exc)


def _class_hook(cls, name, default=None):
    """A setup_class/teardown_class hook, callable with or without the class."""
    hook = getattr(cls, name, default)
    if hook is None:
        return None
    return getattr(hook, "__func__", hook)


def required_parameters(fn):
    """The names of the parameters that calling `fn()` would leave without a value."""
    func = getattr(fn, "__func__", fn)
    code = getattr(func, "__code__", None)
    if code is None:
        return []
    count = code.co_argcount
    names = list(code.co_varnames[:count])
    defaults = len(getattr(func, "__defaults__", None) or ())
    required = names[:count - defaults]
    if getattr(fn, "__self__", None) is not None and hasattr(fn, "__func__"):
        required = required[1:]
    kwonly = code.co_varnames[count:count + code.co_kwonlyargcount]
    kwdefaults = getattr(func, "__kwdefaults__", None) or {}
    required.extend(name for name in kwonly if name not in kwdefaults)
    return required


def def_line(fn):
    func = getattr(fn, "__func__", fn)
    code = getattr(func, "__code__", None)
    return code.co_firstlineno if code is not None else None


def mark_skip_reason(module, cls, test):
    """The reason when a pytest `skip` or `skipif` mark applies to the test, else None."""
    for owner in (test, cls, module):
        if getattr(owner, "pytestmark", None) is not None:
            from quarnelox_py._special import mark_skip_reason as read_marks
            return read_marks(module, cls, test)
    return None


def _check_callable(outcome, module, cls, test, name):
    """Fail the outcome when `test` cannot run here; return True when it can."""
    reason = mark_skip_reason(module, cls, test)
    if reason is not None:
        outcome.skip = reason
        return False
    params = required_parameters(test)
    if params:
        outcome.fail(
            "%s takes parameters (%s), which only pytest's fixtures can fill: "
            "run qlx with --compat to run it under pytest" % (name, ", ".join(params)),
            outcome.def_line)
        return False
    return True


def run_xunit(outcome, module, cls, name, test):
    """Run a function or a method of a plain test class with the xunit hooks around it."""
    finalizers = []

    def setup(owner, setup_name, teardown_name, argument, lookup=getattr):
        hook = lookup(owner, setup_name, None)
        if hook is not None:
            call_hook(hook, argument)
        hook = lookup(owner, teardown_name, None)
        if hook is not None:
            finalizers.append((hook, argument))

    try:
        if cls is not None:
            instance = cls()
            test = getattr(instance, name.rpartition(".")[2])
        if not _check_callable(outcome, module, cls, test, name):
            return
        setup(module, "setup_module", "teardown_module", module)
        if cls is None:
            setup(module, "setup_function", "teardown_function", test)
        else:
            setup(cls, "setup_class", "teardown_class", cls, _class_hook)
            setup(instance, "setup_method", "teardown_method", test)
        value = test()
        if value is not None:
            from quarnelox_py._special import check_returned
            check_returned(outcome, value, name)
    except BaseException as exc:  # SystemExit and KeyboardInterrupt fail the test too
        outcome.add(exc)
    finally:
        run_finalizers(outcome, finalizers)


def _resolve(module, qual, shown):
    """Return (owner, test object) for the qualified name, or raise LookupError."""
    parts = qual.split(".")
    if not qual or "" in parts:
        raise LookupError("the test name %r is not a qualified name" % qual)
    owner = obj = module
    for i, part in enumerate(parts):
        owner = obj
        try:
            obj = getattr(obj, part)
        except Exception:
            where = ".".join(parts[:i]) or "the module"
            raise LookupError("cannot find the test %s in %s: %s has no attribute %r"
                              % (qual, shown, where, part)) from None
    if not callable(obj) or (isinstance(obj, type) and owner is module):
        raise LookupError("%s in %s is not a test function or method" % (qual, shown))
    return owner, obj


def run_test(path, qual, shown):
    outcome = Outcome()
    if not os.path.isfile(path):
        outcome.fail("the test file %s does not exist or is not a file" % shown)
        return outcome
    try:
        module = ModuleLoader().load(path)
    except BaseException as exc:
        outcome.add(exc)
        outcome.test_file = os.path.abspath(path)
        return outcome
    outcome.test_file = getattr(module, "__file__", None)
    try:
        owner, test = _resolve(module, qual, shown)
    except LookupError as exc:
        outcome.fail(str(exc))
        return outcome
    outcome.def_line = def_line(test)
    start = perf_counter()
    try:
        if isinstance(owner, type):
            case = sys.modules.get("unittest.case")
            if case is not None and issubclass(owner, case.TestCase):
                try:
                    outcome.skip = mark_skip_reason(module, owner, test)
                except BaseException as exc:
                    outcome.add(exc)
                if outcome.skip is None and not outcome.failures:
                    from quarnelox_py._special import run_unittest
                    run_unittest(outcome, module, owner, qual.rpartition(".")[2])
            else:
                run_xunit(outcome, module, owner, qual, test)
        else:
            run_xunit(outcome, module, None, qual, test)
    finally:
        outcome.duration = perf_counter() - start
    return outcome


# --- answer ----------------------------------------------------------------------------


def answer_bytes(passed, duration_ms, error):
    if error is None:
        text = "null"
    else:
        from quarnelox_py._special import json_string
        text = json_string(error)
    return ('{"passed": %s, "duration_ms": %d, "error": %s}'
            % ("true" if passed else "false", duration_ms, text)).encode("utf-8")


def write_answer(out_json, data):
    if out_json is not None:
        try:
            with open(out_json, "wb") as f:
                f.write(data)
            return
        except OSError as exc:
            sys.stderr.write("quarnelox_py run: cannot write %s: %s\n" % (out_json, exc))
    try:
        sys.stdout.buffer.write(data + b"\n")
        sys.stdout.flush()
    except Exception:
        pass


def main(argv):
    try:
        path, qual, out_json = parse_args(argv)
    except UsageError as exc:
        sys.stderr.write("quarnelox_py run: %s\n%s" % (exc, USAGE))
        return 2
    if out_json is not None:
        out_json = os.path.abspath(out_json)  # the test may change the working directory
    capture = Capture()
    capture.start()
    try:
        outcome = run_test(path, qual, path)
    finally:
        captured = capture.stop()
    passed = not outcome.failures
    if not passed:
        from quarnelox_py._failure import failure_text
        error = failure_text(outcome.failures, path, outcome.test_file, outcome.def_line,
                             [("captured stdout", captured.get("stdout", "")),
                              ("captured stderr", captured.get("stderr", ""))])
    elif outcome.skip is not None:
        error = "skipped: %s" % (outcome.skip,)
    else:
        error = None
    write_answer(out_json, answer_bytes(passed, int(outcome.duration * 1000 + 0.5), error))
    return 0 if passed else 1


def exit_now(status):
    """End the process as a normal exit would, less the interpreter's teardown.

    Threads are waited for and atexit handlers run, as at a normal exit; what is skipped is
    the teardown of every loaded module, which costs a run more than all of its own work.
    """
    try:
        threading = sys.modules.get("threading")
        if threading is not None:
            threading._shutdown()
    except BaseException:
        pass
    try:
        import atexit
        atexit._run_exitfuncs()
    except BaseException:
        pass
    _flush(sys.stdout)
    _flush(sys.stderr)
    os._exit(status)

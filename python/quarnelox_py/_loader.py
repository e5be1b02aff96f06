"""Importing a test file as pytest's default ("prepend") import mode does.

The first folder upwards from the file that holds no `__init__.py` goes to the front of
`sys.path`, and the module is imported under its dotted package path below that folder.
"""

import os
import sys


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
            _load_from_file(name, path)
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


def _load_from_file(name, path):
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

"""The check of the test paths that an MCP client hands to `run_tests`: they stay in the project.

A client may only name files and folders of the project, and nothing that qlx or pytest would
read as an option or a file of arguments. A path is judged where it leads: joined to the project
root, with `..` and links resolved as far as the path exists, so a path that does not exist yet
is judged by its folder; a path too long for the system to resolve is refused.
"""

import json
import os

from quarnelox_py._mcp_bounds import SHORT_TEXT_LIMIT, cut_text
from quarnelox_py._mcp_json_text import sendable

# Bytes of a path, its terminating NUL included, that the system resolves: past that a look-up
# fails, and resolving the path would stop following its links.
PATH_MAX = 4096


def shown(text):
    """A client's text quoted for a message, cut to SHORT_TEXT_LIMIT bytes; characters that
    cannot be encoded show as escapes."""
    return json.dumps(sendable(cut_text(text, SHORT_TEXT_LIMIT)), ensure_ascii=False)


def path_refusal(root, path):
    """Why `path` may not be given to qlx as a test path of the project at `root` (a resolved,
    absolute folder), or None when it may. `path` is a text, relative to `root` or absolute."""
    if not path:
        return "a path may not be empty"
    if path.startswith("-"):
        return "a path may not begin with -"
    if path.startswith("@"):
        return "a path may not begin with @: pytest reads it as a file of arguments"
    if "\0" in path:
        return "a path may not contain a NUL character"
    try:
        path.encode("utf-8")
    except UnicodeEncodeError:
        return "a path must be valid Unicode text"
    if "::" in path:
        return ("a test id (file::name) is not a path: give its file, %s"
                % shown(path.split("::", 1)[0]))
    joined = os.path.join(root, path)
    size = len(os.fsencode(joined))
    if size >= PATH_MAX:
        return ("the path is too long: joined to the project root it takes %d bytes, and the "
                "system resolves at most %d" % (size, PATH_MAX - 1))
    resolved = os.path.realpath(joined)
    if os.path.commonpath([root, resolved]) != root:
        return "path is outside the project"
    return None

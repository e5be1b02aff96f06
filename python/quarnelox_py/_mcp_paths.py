"""The check of the test paths that an MCP client hands to `run_tests`: they stay in the project.

A client may only name files and folders of the project, and nothing that qlx would read as an
option. A path is judged where it leads: joined to the project root, with `..` and links
resolved as far as the path exists, so a path that does not exist yet is judged by its folder.
"""

import json
import os


def shown(text):
    """A client's text quoted for a message; characters that cannot be encoded show as escapes."""
    return json.dumps(text.encode("utf-8", "backslashreplace").decode("utf-8"),
                      ensure_ascii=False)


def path_refusal(root, path):
    """Why `path` may not be given to qlx as a test path of the project at `root` (a resolved,
    absolute folder), or None when it may. `path` is a text, relative to `root` or absolute."""
    if not path:
        return "a path may not be empty"
    if path.startswith("-"):
        return "a path may not begin with -"
    if "\0" in path:
        return "a path may not contain a NUL character"
    try:
        path.encode("utf-8")
    except UnicodeEncodeError:
        return "a path must be valid Unicode text"
    if "::" in path:
        return ("a test id (file::name) is not a path: give its file, %s"
                % shown(path.split("::", 1)[0]))
    resolved = os.path.realpath(os.path.join(root, path))
    if os.path.commonpath([root, resolved]) != root:
        return "path is outside the project"
    return None

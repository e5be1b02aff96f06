"""Model Context Protocol server for qlx over standard input and output.

Run as `python -m quarnelox_py.mcp_server` in the project root (what `qlx mcp` does). Messages
are JSON-RPC 2.0, one per line. Tools: `run_tests` runs `qlx --json` in the project root and
returns the run document; `read_failure_report` returns `.qelox_report.json`. Neither reaches
outside the project. The server ends when its input ends or on SIGTERM, SIGINT or SIGHUP, and
ends the runs still going first.
"""

import os
import sys


def main():
    """Serves one client on the standard streams; returns the exit status."""
    # Protocol messages go to the standard output the server was started with; everything else
    # that writes to standard output, descriptor 1 included, reaches standard error instead.
    out = os.dup(1)
    os.dup2(2, 1)
    sys.stdout = sys.stderr
    # `-m` puts the project root first on the module path, and a configured path may name it
    # too: a module of the project named like one of the standard library must not replace it.
    root = os.path.realpath(os.getcwd())
    sys.path[:] = [p for p in sys.path if os.path.realpath(p or os.curdir) != root]
    from quarnelox_py._mcp_session import serve  # only once the above holds
    return serve(0, out)


if __name__ == "__main__":
    sys.exit(main())

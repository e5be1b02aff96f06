"""How long the MCP server's `read_failure_report` takes to answer for a report at the 16 MiB cap.

Each shape is written as `.qelox_report.json` in a temporary folder and the tool is called there
RUNS times in this process, as the server calls it. Shapes: qlx's own layout with as many failures
as fit, and reports that qlx never writes, near the most values the server still reads and past
them (those are refused). Target: every median at most TARGET seconds.
Usage: /usr/bin/python3 bench/mcp_report.py [runs]    Exit status 1 when the target is missed.
"""

import json
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
from quarnelox_py import _mcp_tools  # noqa: E402

SIZE = 16 * 1024 * 1024 - 64  # bytes of each report, just under the cap
TARGET = 1.0  # seconds


def qlx_layout():
    failure = {"context": ["    %d: x = %d" % (i, i) for i in range(11)], "duration_ms": 5,
               "error": "AssertionError: assert 1 == 2\n    at t.py, line 3",
               "file": "/p/tests/test_x.py", "line": 3, "test": "test_x"}
    one = json.dumps(failure, indent=2)
    count = (SIZE - 200) // (len(one) + 2)
    return ('{"failed_count": %d, "failures": [%s], "timestamp": "2026", "total_tests": %d}'
            % (count, ",".join([one] * count), count))


def padded(item, width):
    """A failures list of `item`, each padded with spaces to `width` bytes, filling SIZE."""
    one = item + " " * (width - len(item) - 1)
    return '{"failures":[' + ",".join([one] * ((SIZE - 40) // (len(one) + 1))) + "]}"


def chains():
    chain = "[" * 125 + "]" * 125
    return '{"failures":[' + ",".join([chain] * ((SIZE - 30) // (len(chain) + 1))) + "]}"


# name, report text: the sparse shapes hold nearly as many values as the server reads.
SHAPES = [
    ("qlx's layout", qlx_layout),
    ("one-member lists", lambda: padded("[0]", 34)),
    ("small objects", lambda: padded('{"a":0}', 44)),
    ("lists 4 deep", lambda: padded("[[[[0]]]]", 82)),
    ("objects of containers", lambda: padded('{"a":[0,0,0],"b":{"c":0}}', 132)),
    ("escaped texts", lambda: padded('"' + "\\u0001" * 2 + '"', 17)),
    ("zeros (refused)", lambda: padded("0", 2)),
    ("empty lists (refused)", lambda: padded("[]", 3)),
    ("chains 125 deep (refused)", chains),
]


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    missed = False
    with tempfile.TemporaryDirectory() as folder:
        os.chdir(folder)
        print("%-28s %8s %8s %10s" % ("report", "median", "max", "reply"))
        for name, make in SHAPES:
            with open(".qelox_report.json", "w") as report:
                report.write(make())
            times = []
            for _ in range(runs):
                start = time.perf_counter()
                reply = _mcp_tools.tool_read_failure_report({}, None)
                times.append(time.perf_counter() - start)
            median = statistics.median(times)
            missed |= median > TARGET
            size = len(json.dumps(reply, ensure_ascii=False).encode())
            print("%-28s %7.2fs %7.2fs %9dB%s" % (name, median, max(times), size,
                                                   " error" if reply.get("isError") else ""))
    print("target: every median at most %.1f s: %s" % (TARGET, "missed" if missed else "met"))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())

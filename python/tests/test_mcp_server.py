"""`python -m quarnelox_py.mcp_server` driven over pipes, one JSON-RPC message per line."""

import functools
import json
import os
import queue
import signal
import subprocess
import threading
import time

import pytest

from conftest import PYTHON, TIMEOUT, child_env

# A stand-in for qlx: logs how it was started, prints $FAKE_QLX_DOC (or the content of
# $FAKE_QLX_DOC_FILE) as its run document, and with $FAKE_QLX_TEST_PROCESS set it first starts a test
# process that sleeps a minute and waits for it, unless it is asked to run the path "quick".
FAKE_QLX = """#!{python}
import json, os, subprocess, sys
log = {{"argv": sys.argv[1:], "cwd": os.getcwd(), "pid": os.getpid()}}
slow = os.environ.get("FAKE_QLX_TEST_PROCESS") and "quick" not in sys.argv
if slow:
    test = subprocess.Popen([sys.executable, "-c", "import sys, time; time.sleep(60)"])
    log["test_pid"] = test.pid
with open(os.environ["FAKE_QLX_LOG"] + ".tmp", "w") as f:
    json.dump(log, f)
os.replace(os.environ["FAKE_QLX_LOG"] + ".tmp", os.environ["FAKE_QLX_LOG"])
if slow:
    test.wait()
if os.environ.get("FAKE_QLX_DOC_FILE"):
    sys.stdout.buffer.write(open(os.environ["FAKE_QLX_DOC_FILE"], "rb").read())
else:
    print(os.environ.get("FAKE_QLX_DOC", '{{"schema": "qlx.cli.run.v1", "ok": false}}'))
sys.stderr.write("progress on stderr\\n")
sys.exit(int(os.environ.get("FAKE_QLX_STATUS", "0")))
"""

INITIALIZE = {"protocolVersion": "2025-06-18", "capabilities": {},
              "clientInfo": {"name": "t", "version": "1"}}


def strict_json(line):
    """The value of one output line; NaN or Infinity in it fail the test."""
    def refuse(name):
        raise AssertionError("not strict JSON (%s): %r" % (name, line[:200]))
    return json.loads(line, parse_constant=refuse)


class Server:
    """The MCP server as a child, with a reader thread so that every read has a timeout."""

    def __init__(self, cwd, env, argv=None):
        self.proc = subprocess.Popen(
            argv or [PYTHON, "-m", "quarnelox_py.mcp_server"], cwd=cwd, env=env,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lines = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.next_id = 1

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def send_raw(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def send(self, message):
        self.send_raw(json.dumps(message).encode() + b"\n")

    def receive(self, timeout=TIMEOUT):
        line = self.lines.get(timeout=timeout)
        assert line is not None, "the server ended: %s" % self.proc.stderr.read()
        return strict_json(line)

    def request(self, method, params=None):
        message = {"jsonrpc": "2.0", "id": self.next_id, "method": method}
        if params is not None:
            message["params"] = params
        self.next_id += 1
        self.send(message)
        response = self.receive()
        assert response["id"] == message["id"]
        return response

    def call(self, tool, arguments=None):
        params = {"name": tool}
        if arguments is not None:
            params["arguments"] = arguments
        return self.request("tools/call", params)["result"]

    def close(self):
        """End the input; return the exit status. Every further output line is strict JSON."""
        if self.proc.stdin:
            self.proc.stdin.close()
        try:
            status = self.proc.wait(timeout=TIMEOUT)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait(timeout=TIMEOUT)
        self.reader.join(TIMEOUT)
        while not self.lines.empty():
            line = self.lines.get()
            if line is not None:
                strict_json(line)
        return status


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):  # gone before or while it was read
        return False


def wait_gone(*pids):
    deadline = time.monotonic() + TIMEOUT
    while any(alive(p) for p in pids) and time.monotonic() < deadline:
        time.sleep(0.05)
    return [p for p in pids if alive(p)]


@pytest.fixture
def fake_qlx(tmp_path):
    script = tmp_path / "bin" / "qlx"
    script.parent.mkdir()
    script.write_text(FAKE_QLX.format(python=PYTHON))
    script.chmod(0o755)
    return script


@pytest.fixture
def project(tmp_path):
    root = tmp_path / "project"
    root.mkdir()
    return root


@pytest.fixture
def server(project, fake_qlx, tmp_path):
    servers = []

    def start(initialize=True, argv=None, **env):
        defaults = {"QLX_BIN": str(fake_qlx), "FAKE_QLX_LOG": str(tmp_path / "qlx_log.json")}
        defaults.update(env)
        s = Server(project, child_env(**defaults), argv)
        servers.append(s)
        if initialize:
            s.request("initialize", INITIALIZE)
        return s
    yield start
    for s in servers:
        s.close()


def fake_log(tmp_path):
    return json.loads((tmp_path / "qlx_log.json").read_text())


@pytest.mark.parametrize("requested, answered", [
    ("2025-06-18", "2025-06-18"),
    ("2024-11-05", "2024-11-05"),
    ("1999-01-01", "2025-11-25"),
])
def test_initialize_negotiates_the_version(server, requested, answered):
    s = server(initialize=False)
    result = s.request("initialize", dict(INITIALIZE, protocolVersion=requested))["result"]
    assert result["protocolVersion"] == answered
    assert "tools" in result["capabilities"]
    assert result["serverInfo"]["name"] == "quarnelox_py"
    assert result["serverInfo"]["version"]
    s.send_raw(b'{"jsonrpc":"2.0","method":"notifications/initialized"}\n')
    assert s.request("ping")["result"] == {}
    assert s.close() == 0


def test_tools_list_says_what_a_caller_needs(server):
    tools = server().request("tools/list")["result"]["tools"]
    by_name = {t["name"]: t for t in tools}
    assert sorted(by_name) == ["read_failure_report", "run_tests"]
    run = by_name["run_tests"]
    props = run["inputSchema"]["properties"]
    assert props["paths"]["type"] == "array" and props["compat"]["type"] == "boolean"
    for needed in ("2 the tests could not be collected", "isError"):
        assert needed in run["description"]
    for needed in ("relative to the project root", "inside", "begin with", "::"):
        assert needed in props["paths"]["description"]
    assert "pytest" in props["compat"]["description"]
    for needed in ("timestamp", "older than the last run"):
        assert needed in by_name["read_failure_report"]["description"]


def tool_error(text):
    return ("tool error", text)


# One conversation, line by line: what the client sends and what must come back (an error
# code, a tool error naming a text, or no reply at all).
REQUEST_TABLE = [
    # Before initialize only ping is answered.
    (b'{"jsonrpc":"2.0","id":1,"method":"tools/list"}', 1, -32600),
    (b'{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"run_tests"}}', 2, -32600),
    (b'{"jsonrpc":"2.0","id":3,"method":"ping"}', 3, {}),
    (b'{"jsonrpc":"2.0","id":4,"method":"initialize","params":{}}', 4, "result"),
    # An id must be a text or an integer.
    (b'{"jsonrpc":"2.0","id":NaN,"method":"ping"}', None, -32600),
    (b'{"jsonrpc":"2.0","id":1e400,"method":"ping"}', None, -32600),
    (b'{"jsonrpc":"2.0","id":-Infinity,"method":"ping"}', None, -32600),
    (b'{"jsonrpc":"2.0","id":1.5,"method":"ping"}', None, -32600),
    (b'{"jsonrpc":"2.0","id":null,"method":"ping"}', None, -32600),
    (b'{"jsonrpc":"2.0","id":true,"method":"ping"}', None, -32600),
    (b'{"jsonrpc":"2.0","id":{"a":1},"method":"ping"}', None, -32600),
    (b'{"jsonrpc":"2.0","id":"x","method":"ping"}', "x", {}),
    (b'[{"jsonrpc":"2.0","id":NaN,"method":"ping"},{"jsonrpc":"2.0","id":5,"method":"ping"}]',
     "batch", [(None, -32600), (5, {})]),
    # Test paths stay inside the project and are never options.
    (b'{"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"run_tests",'
     b'"arguments":{"paths":["/etc/passwd"]}}}', 10,
     tool_error('"/etc/passwd": path is outside the project')),
    (b'{"jsonrpc":"2.0","id":11,"method":"tools/call","params":{"name":"run_tests",'
     b'"arguments":{"paths":["tests","tests/../../secret.py"]}}}', 11,
     tool_error('"tests/../../secret.py": path is outside the project')),
    (b'{"jsonrpc":"2.0","id":12,"method":"tools/call","params":{"name":"run_tests",'
     b'"arguments":{"paths":["outside-link/new/test_x.py"]}}}', 12,
     tool_error('"outside-link/new/test_x.py": path is outside the project')),
    (b'{"jsonrpc":"2.0","id":13,"method":"tools/call","params":{"name":"run_tests",'
     b'"arguments":{"paths":["--junitxml=/tmp/x.xml"],"compat":true}}}', 13,
     tool_error('"--junitxml=/tmp/x.xml": a path may not begin with -')),
    (b'{"jsonrpc":"2.0","id":14,"method":"tools/call","params":{"name":"run_tests",'
     b'"arguments":{"paths":["-w"]}}}', 14, tool_error("a path may not begin with -")),
    (b'{"jsonrpc":"2.0","id":15,"method":"tools/call","params":{"name":"run_tests",'
     b'"arguments":{"paths":[""]}}}', 15, tool_error("a path may not be empty")),
    (b'{"jsonrpc":"2.0","id":16,"method":"tools/call","params":{"name":"run_tests",'
     b'"arguments":{"paths":["tests/test_a.py::test_x"]}}}', 16,
     tool_error('is not a path: give its file, "tests/test_a.py"')),
    (b'{"jsonrpc":"2.0","id":17,"method":"tools/call","params":{"name":"run_tests",'
     b'"arguments":{"paths":["tests/\\ud800.py"]}}}', 17,
     tool_error("a path must be valid Unicode text")),
    (b'{"jsonrpc":"2.0","id":18,"method":"tools/call","params":{"name":"run_tests",'
     b'"arguments":{"paths":["a\\u0000b"]}}}', 18, tool_error("NUL character")),
    (b'{"jsonrpc":"2.0","id":19,"method":"tools/call","params":{"name":"run_tests",'
     b'"arguments":{"compat":NaN}}}', 19, tool_error("compat must be a boolean")),
    (b'{"jsonrpc":"2.0","id":20,"method":"tools/call","params":{"name":"run_tests",'
     b'"arguments":{"\\ud800":1}}}', 20, tool_error("unknown argument")),
    # Notifications and responses get no reply.
    (b'{"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":99}}',
     None, None),
    (b'{"jsonrpc":"2.0","id":77,"result":{}}', None, None),
]


def check_reply(reply, msg_id, want):
    assert reply["id"] == msg_id, reply
    if isinstance(want, int):
        assert reply["error"]["code"] == want, reply
    elif isinstance(want, tuple):
        assert reply["result"]["isError"] is True, reply
        assert want[1] in reply["result"]["content"][0]["text"], reply
    elif want == "result":
        assert "result" in reply, reply
    else:
        assert reply["result"] == want, reply


def test_raw_request_lines_get_their_replies(server, project, tmp_path):
    (project / "tests").mkdir()
    (project / "outside-link").symlink_to(tmp_path)
    s = server(initialize=False)
    for line, msg_id, want in REQUEST_TABLE:
        s.send_raw(line + b"\n")
        if want is None:
            continue
        reply = s.receive()
        if msg_id == "batch":
            assert isinstance(reply, list) and len(reply) == len(want), reply
            by_id = {one["id"]: one for one in reply}
            for one_id, one_want in want:
                check_reply(by_id[one_id], one_id, one_want)
        else:
            check_reply(reply, msg_id, want)
    assert s.request("ping")["result"] == {}  # nothing was left unanswered or answered twice
    assert not (tmp_path / "qlx_log.json").exists(), "qlx must not run for a refused call"
    assert s.close() == 0


@pytest.mark.parametrize("arguments, argv", [
    (None, ["--json"]),
    ({"paths": ["tests/unit", "a b; $(touch pwned)", "new/test_later.py"], "compat": True},
     ["--json", "--compat", "-p", "tests/unit", "-p", "a b; $(touch pwned)", "-p",
      "new/test_later.py"]),
    ({"compat": False, "paths": [".", "{root}", "{root}/tests/x", "tests/../tests"]},
     ["--json", "-p", ".", "-p", "{root}", "-p", "{root}/tests/x", "-p", "tests/../tests"]),
])
def test_run_tests_runs_qlx_without_a_shell(server, project, tmp_path, arguments, argv):
    root = os.path.realpath(project)
    if arguments and "paths" in arguments:
        arguments["paths"] = [p.format(root=root) for p in arguments["paths"]]
    s = server(FAKE_QLX_STATUS="1")
    result = s.call("run_tests", arguments)
    texts = [c["text"] for c in result["content"]]
    assert json.loads(texts[0]) == {"schema": "qlx.cli.run.v1", "ok": False}
    assert texts[1] == "qlx exit status: 1"
    assert "progress on stderr" in texts[2]
    assert result["isError"] is True  # the document is not ok
    log = fake_log(tmp_path)
    assert log["argv"] == [a.format(root=root) for a in argv]
    assert os.path.samefile(log["cwd"], project)
    assert not (project / "pwned").exists()


@pytest.mark.parametrize("document, is_error", [
    ('{"ok":true,"data":{"results":[]}}', False),
    ('{"ok":false,"data":{"cwd":"/p","results":[]},"error":{"message":"cannot collect"}}', True),
    ('{"ok":NaN}', True),
    ("not json", True),
    ("", True),
])
def test_only_an_ok_run_document_is_a_tool_success(server, document, is_error):
    result = server(FAKE_QLX_DOC=document).call("run_tests", {})
    assert result["isError"] is is_error


def test_long_errors_are_cut_and_a_huge_run_leaves_rows_out(server, tmp_path):
    rows = [{"error": "E" * 200000, "passed": False, "test": "test_big"},
            {"error": None, "passed": True, "test": "test_fine"}]
    rows += [{"error": "x\u00e9" * 3000, "passed": False, "test": "test_%d" % i}
             for i in range(600)]
    document = {"ok": False, "data": {"results": rows}, "summary": {"total": len(rows)}}
    (tmp_path / "doc.json").write_text(json.dumps(document, ensure_ascii=False), "utf-8")
    result = server(FAKE_QLX_DOC_FILE=str(tmp_path / "doc.json")).call("run_tests", {})
    reply_bytes = len(json.dumps(result, ensure_ascii=False).encode())
    assert reply_bytes < 6 * 1024 * 1024
    texts = [c["text"] for c in result["content"]]
    shown_rows = json.loads(texts[0])["data"]["results"]
    big = shown_rows[0]
    assert big["test"] == "test_big" and big["error"].startswith("E" * 65536)
    assert "134464 more bytes cut; the whole text is in .qelox_report.json" in big["error"]
    assert any(r["test"] == "test_fine" for r in shown_rows)  # rows keep their order
    assert [r["test"] for r in shown_rows][:2] == ["test_big", "test_fine"]
    left_out = len(rows) - len(shown_rows)
    assert left_out > 0
    assert "%d of %d rows are left out" % (left_out, len(rows)) in texts[2]


def test_qlx_is_found_on_path(server, fake_qlx, tmp_path):
    s = server(QLX_BIN=None, PATH=str(fake_qlx.parent) + os.pathsep + os.environ["PATH"])
    assert s.call("run_tests", {})["content"][1]["text"] == "qlx exit status: 0"
    assert fake_log(tmp_path)["argv"] == ["--json"]


def test_missing_qlx_is_a_tool_error(server, tmp_path):
    s = server(QLX_BIN=None, PATH=str(tmp_path / "empty"))
    result = s.call("run_tests", {})
    assert result["isError"] is True
    assert "QLX_BIN" in result["content"][0]["text"]
    result = server(QLX_BIN=str(tmp_path / "no-such-qlx")).call("run_tests", {})
    assert result["isError"] is True


@pytest.mark.parametrize("arguments, message", [
    ({"paths": "tests"}, "paths must be an array of strings"),
    ({"paths": [1]}, "paths must be an array of strings"),
    ({"compat": "yes"}, "compat must be a boolean"),
    ({"verbose": True}, "unknown argument"),
    ("not an object", "arguments must be an object"),
])
def test_bad_tool_arguments_are_tool_errors(server, tmp_path, arguments, message):
    s = server()
    result = s.call("run_tests", arguments)
    assert result["isError"] is True
    assert message in result["content"][0]["text"]
    assert not (tmp_path / "qlx_log.json").exists(), "qlx must not run"
    assert s.request("ping")["result"] == {}


REPORT = ('{\n  "failed_count": 1,\n  "failures": [],\n  "timestamp": "2026-01-02 03:04:05",'
          '\n  "total_tests": 3\n}')


def big_report(path):
    failure = {"context": [], "duration_ms": 1, "error": "T" * 100000, "file": "t.py",
               "line": 0, "test": "test_t"}
    path.write_text(json.dumps({"failed_count": 1, "failures": [failure],
                                "timestamp": "2026-01-02 03:04:05", "total_tests": 1}))


@pytest.mark.parametrize("make, is_error, texts", [
    (None, False, ["There is no failure report"]),
    (lambda p: p.write_text(REPORT), False, ["written at 2026-01-02 03:04:05", REPORT]),
    (big_report, False, ["written at", "34464 more bytes cut"]),
    (lambda p: p.symlink_to("/etc/passwd"), True, ["is a link"]),
    (lambda p: p.symlink_to(p.parent / "elsewhere.json"), True, ["is a link"]),
    (lambda p: os.mkfifo(p), True, ["is not a regular file"]),
    (lambda p: p.mkdir(), True, ["is not a regular file"]),
    (lambda p: open(p, "wb").truncate(16 * 1024 * 1024 + 1), True, ["larger than 16 MiB"]),
    (lambda p: p.write_text('{"failed_count": NaN'), True, ["is not a JSON object"]),
])
def test_read_failure_report_reads_only_a_regular_file(server, project, make, is_error, texts):
    path = project / ".qelox_report.json"
    (project / "elsewhere.json").write_text(REPORT)
    if make:
        make(path)
    s = server()
    result = s.call("read_failure_report", {})
    assert result["isError"] is is_error
    got = "\n".join(c["text"] for c in result["content"])
    for text in texts:
        assert text in got
    assert s.request("ping")["result"] == {}  # a named pipe does not block the server


REPLY_LIMIT = 4 * 1024 * 1024  # no reply may be larger, whatever qlx printed or the report holds


def bounded_line(s, message):
    """The raw line that answers `message` (a request or a batch), after checking that it
    stays under REPLY_LIMIT."""
    s.send(message)
    line = s.lines.get(timeout=TIMEOUT)
    assert line is not None, "the server ended: %s" % s.proc.stderr.read()
    assert len(line) < REPLY_LIMIT, "a reply of %d bytes" % len(line)
    return line


def bounded_reply(s, message):
    """The value of the line that answers `message`, checked by bounded_line."""
    return strict_json(bounded_line(s, message))


def bounded_call(s, tool, arguments, msg_id="bounded"):
    """The result of one tool call, after checking that its reply line stays under REPLY_LIMIT."""
    return bounded_reply(s, {"jsonrpc": "2.0", "id": msg_id, "method": "tools/call",
                             "params": {"name": tool, "arguments": arguments}})["result"]


def cut_note(text, limit=65536, whole_in=".qelox_report.json"):
    where = "; the whole text is in %s" % whole_in if whole_in else ""
    return "\n[... %d more bytes cut%s]" % (len(text.encode()) - limit, where)


# Each case makes qlx's document and a check of the document that the reply shows.
def collection_error():
    message = "Failed to collect tests: " + "x" * 12_000_000
    document = {"data": {"cwd": "/p", "results": []}, "error": {"message": message}, "ok": False}
    return document, lambda shown: (shown["error"]["message"]
                                    == message[:65536] + cut_note(message, whole_in=None))


def row_with_long_name_and_path():
    name, path = "test_" + "n" * 6_000_000, "tests/" + "p" * 6_000_000
    document = {"data": {"results": [{"error": "e", "passed": False, "path": path,
                                      "test": name}]}, "ok": False}
    return document, lambda shown: (shown["data"]["results"][0]["test"]
                                    == name[:65536] + cut_note(name)
                                    and shown["data"]["results"][0]["path"]
                                    == path[:65536] + cut_note(path))


@pytest.mark.parametrize("make", [collection_error, row_with_long_name_and_path])
def test_every_text_of_qlx_s_document_is_cut(server, tmp_path, make):
    document, check = make()
    (tmp_path / "doc.json").write_text(json.dumps(document))
    result = bounded_call(server(FAKE_QLX_DOC_FILE=str(tmp_path / "doc.json")), "run_tests", {})
    assert result["isError"] is True
    assert check(json.loads(result["content"][0]["text"]))


def report_with(**members):
    report = {"failed_count": 1, "failures": [], "timestamp": "2026-01-02 03:04:05",
              "total_tests": 1}
    report.update(members)
    return json.dumps(report)


def long_timestamp():
    timestamp = "t" * (15 << 20)
    return (report_with(timestamp=timestamp),
            ["written at " + timestamp[:2048] + cut_note(timestamp, 2048)])


def long_context_line():
    line = ">>> 1: " + "c" * 12_000_000
    failure = {"context": [line], "duration_ms": 1, "error": "boom", "file": "t.py", "line": 1,
               "test": "test_t"}
    return report_with(failures=[failure]), [json.dumps(line[:65536] + cut_note(line))]


def qlx_failure(i, context=11, error="AssertionError: assert 1 == 2\n  \"quoted\" é"):
    return {"context": ["%s%d: x = [%d]" % (">>> " if j == 5 else "    ", j + 1, i)
                        for j in range(context)],
            "duration_ms": i, "error": error, "file": "/p/tests/test_%d.py" % i, "line": 6,
            "test": "test_%d" % i}


def qlx_report(failures):
    """A report laid out as qlx writes it."""
    return json.dumps({"failed_count": len(failures), "failures": failures,
                       "timestamp": "2026-01-02 03:04:05", "total_tests": len(failures)},
                      indent=2, ensure_ascii=False)


def densest_qlx_report():
    """As dense as qlx writes a report: empty texts, no context, one-digit numbers."""
    report = qlx_report([qlx_failure(0, context=0, error="")
                         | {"duration_ms": 0, "file": "", "test": ""}] * 16_000)
    return report, [report]


def many_members():
    members = ", ".join('"k%d": 0' % i for i in range(100_000))
    return '{"failures": [], "x": {%s}}' % members, ["100002 object members", "more than qlx"]


# Each case makes the report and texts that the reply holds.
@pytest.mark.parametrize("make, is_error", [
    (lambda: ('{"failures": ' + "[" * 900 + "0," * 20000 + "0" + "]" * 900 + "}",
              ["nests arrays and objects deeper than 128 levels"]), True),
    (lambda: ('{"failures": ' + "[" * 127 + "0" + "]" * 127 + "}", ["written at"]), False),
    (lambda: ('{"failed_count": 1e400, "failures": []}', ["a number that JSON cannot carry"]),
     True),
    (lambda: ('{"failed_count": NaN, "failures": []}', ["is not a JSON object"]), True),
    (lambda: ('{"failed_count": 1%s, "failures": []}' % ("0" * 309),
              ["a number that JSON cannot carry"]), True),
    (lambda: ('{"failed_count": 1%s, "failures": []}' % ("0" * 308),
              ['"failed_count": 1' + "0" * 308 + ","]), False),
    (lambda: ('{"failures": [%s]}' % ", ".join(["0.50000000000000"] * 65537),
              ["more than 65536 numbers with a fraction or an exponent"]), True),
    (lambda: ('{"failures": [%s]}' % ", ".join(["0"] * 200_000),
              ["holds 200001 values", "more than qlx writes"]), True),
    (many_members, True),
    (densest_qlx_report, False),
    (lambda: (report_with(failures=[{"error": ",:[{" * 100_000}]), ["written at"]), False),
    (long_timestamp, False),
    (lambda: (qlx_report([qlx_failure(i, error="e" * 400) for i in range(12_000)]),
              ["of 12000 failures are left out"]), False),
    (long_context_line, False),
], ids=["nested 900", "nested 128", "1e400", "NaN", "integer of 310 digits", "integer of 309 digits",
        "65537 fractions", "denser than qlx", "more members than qlx", "as dense as qlx",
        "marks in texts", "long timestamp", "many failures", "long context line"])
def test_read_failure_report_is_bounded_whatever_the_file_holds(server, project, make,
                                                                 is_error):
    report, texts = make()
    (project / ".qelox_report.json").write_text(report)
    result = bounded_call(server(), "read_failure_report", {})
    assert result["isError"] is is_error
    got = "\n".join(c["text"] for c in result["content"])
    for text in texts:
        assert text in got


def small_containers():
    """Failures that are not qlx's: short lists and objects of scalars, whose texts hold
    brackets, commas and line ends."""
    return [["] closes nothing", i, "[x,\n  { opens nothing"] if i % 3
            else {"first": "} closes nothing", "second": i} for i in range(150_000)]


# Each case makes failures too many for one reply.
@pytest.mark.parametrize("make", [
    lambda: [qlx_failure(i) for i in range(30_000)],
    small_containers,
], ids=["qlx's failures", "small containers"])
def test_a_large_report_shows_its_first_failures_as_qlx_writes_them(server, project, make):
    failures = make()
    report = qlx_report(failures)
    (project / ".qelox_report.json").write_text(report)
    result = bounded_call(server(), "read_failure_report", {})
    assert result["isError"] is False
    header, shown, note = [c["text"] for c in result["content"]]
    left_out = int(note.split(" of ")[0])
    assert note.startswith("%d of %d failures are left out" % (left_out, len(failures)))
    assert 0 < left_out < len(failures)
    # As full as a reply may be: each failure counted at the bytes it takes, not more.
    assert len(json.dumps(result, ensure_ascii=False).encode()) > REPLY_LIMIT - 8 * 1024
    assert shown == qlx_report(failures[:len(failures) - left_out]).replace(
        '"failed_count": %d' % (len(failures) - left_out), '"failed_count": %d' % len(failures)
    ).replace('"total_tests": %d' % (len(failures) - left_out),
              '"total_tests": %d' % len(failures))


def test_a_reply_indents_a_bounded_number_of_containers(server, project):
    # Short one-member lists, as sparse as qlx's report: far more of them than the 65536
    # containers a reply indents, yet in bytes they would all fit.
    failures = [["%010d" % i] for i in range(100_000)]
    (project / ".qelox_report.json").write_text(qlx_report(failures))
    result = bounded_call(server(), "read_failure_report", {})
    assert result["isError"] is False
    _, shown, note = [c["text"] for c in result["content"]]
    kept = len(json.loads(shown)["failures"])
    assert note.startswith("%d of 100000 failures are left out" % (100_000 - kept))
    assert 60_000 < kept < 65_536
    assert len(json.dumps(result).encode()) < REPLY_LIMIT - 1024 * 1024


def test_an_id_with_a_lone_surrogate_leaves_the_rest_of_the_reply_as_utf_8(server, project):
    # The errors take 6 MB as UTF-8 and three times that escaped as ASCII.
    failures = [qlx_failure(i, error="Ж" * 30_000) for i in range(100)]
    (project / ".qelox_report.json").write_text(qlx_report(failures))
    line = bounded_line(server(), {"jsonrpc": "2.0", "id": "\ud800", "method": "tools/call",
                                   "params": {"name": "read_failure_report", "arguments": {}}})
    assert b'"id":"\\ud800"' in line and "Ж".encode() in line
    result = strict_json(line)["result"]
    assert "failures are left out" in result["content"][2]["text"]


@pytest.mark.parametrize("msg_id, echoed", [
    ("x" * 2046, True),  # 2 KiB with its quotes
    ("x" * 2047, False),
    ("é" * 1023, True),  # two bytes each
    ("é" * 1023 + "x", False),
    ("\ud800" * 341, True),  # six bytes each, as its escape
    ("\ud800" * 341 + "x", False),
    (10 ** 2048, False),  # 2049 digits
    (10 ** 2048 - 1, True),
    ("i" * 12_000_000, False),
], ids=["2 KiB", "a byte more", "2 KiB of é", "a byte more of é", "2 KiB of surrogates",
        "a byte more of surrogates", "an integer of 2049 digits", "an integer of 2048 digits",
        "12 MB"])
def test_an_id_that_takes_more_than_2_kib_makes_an_invalid_request(server, msg_id, echoed):
    reply = bounded_reply(server(), {"jsonrpc": "2.0", "id": msg_id, "method": "ping"})
    if echoed:
        assert reply == {"jsonrpc": "2.0", "id": msg_id, "result": {}}
    else:
        assert reply["id"] is None and reply["error"]["code"] == -32600, reply
        assert "2 KiB" in reply["error"]["message"]


def read_report_calls(count):
    return [{"jsonrpc": "2.0", "id": "report %d" % i, "method": "tools/call",
             "params": {"name": "read_failure_report"}} for i in range(count)]


def batch_of(count, method="tools/list", id_width=1):
    return [{"jsonrpc": "2.0", "id": "%0*d" % (id_width, i), "method": method}
            for i in range(count)]


def left_out_of_batch(reply):
    return reply.get("error", {}).get("code") == -32603 and "passed 4 MiB" in reply["error"][
        "message"]


@pytest.mark.parametrize("batch, whole", [
    (read_report_calls(3), 1),  # each reply takes nearly 4 MiB
    (batch_of(2000), 1400),  # 2.8 KB each
], ids=["three reports", "2000 listings"])
def test_the_replies_of_a_batch_that_pass_4_mib_are_left_out_under_their_ids(server, project,
                                                                            batch, whole):
    (project / ".qelox_report.json").write_text(
        qlx_report([qlx_failure(i, error="e" * 400) for i in range(12_000)]))
    reply = bounded_reply(server(), batch)
    assert [r["id"] for r in reply] == [m["id"] for m in batch]
    kept = [r for r in reply if "result" in r]
    assert whole <= len(kept) < len(batch) and kept == reply[:len(kept)]
    assert all(map(left_out_of_batch, reply[len(kept):]))


@pytest.mark.parametrize("batch", [
    batch_of(30_000, id_width=100),
    batch_of(150_000, "ping", id_width=10),  # replies smaller than their errors
], ids=["30000 listings", "150000 pings"])
def test_a_batch_whose_errors_alone_pass_4_mib_gets_one_error(server, batch):
    s = server()
    reply = bounded_reply(s, batch)
    assert reply["id"] is None and reply["error"]["code"] == -32603, reply
    assert "passed 4 MiB" in reply["error"]["message"]
    assert [r["id"] for r in bounded_reply(s, batch_of(2))] == ["0", "1"]


@pytest.mark.parametrize("path, compat, why", [
    ("@/etc/passwd", True,
     '"@/etc/passwd": a path may not begin with @: pytest reads it as a file of arguments'),
    (4096, False, "the path is too long: joined to the project root it takes 4096 bytes"),
    (4095, False, None),
], ids=["@file", "PATH_MAX", "below PATH_MAX"])
def test_argument_files_and_paths_too_long_to_resolve_are_refused(server, project, tmp_path,
                                                                  path, compat, why):
    if isinstance(path, int):  # a path that takes that many bytes once joined to the root
        pad, odd = divmod(path - len(os.path.realpath(project)) - len("/x"), 2)
        path = "./" * pad + "/" * odd + "x"
    result = server().call("run_tests", {"paths": [path], "compat": compat})
    if why:
        assert result["isError"] is True and why in result["content"][0]["text"]
        assert not (tmp_path / "qlx_log.json").exists(), "qlx must not run"
    else:
        assert fake_log(tmp_path)["argv"][-1] == path


def test_protocol_errors_do_not_end_the_server(server):
    s = server()
    s.send_raw(b"{not json\n")
    assert s.receive()["error"]["code"] == -32700
    s.send_raw(b"\xff\xfe\n")
    assert s.receive()["error"]["code"] == -32700
    s.send_raw(b"\n")  # blank lines are skipped
    s.send_raw(b'"just a string"\n')
    assert s.receive()["error"]["code"] == -32600
    s.send_raw(b"[]\n")
    assert s.receive()["error"]["code"] == -32600
    assert s.request("resources/list")["error"]["code"] == -32601
    assert s.request("tools/call", {"name": "no_such_tool"})["error"]["code"] == -32602
    assert s.request("tools/call", ["not", "an", "object"])["error"]["code"] == -32602
    assert s.call("read_failure_report", {"x": 1})["isError"] is True
    # A name the server does not know is echoed cut, so the error stays small.
    long_name = "m" * (8 << 20)
    for method, params, code, begins in [(long_name, None, -32601, "method not found: mmm"),
                                         ("tools/call", {"name": long_name}, -32602,
                                          "unknown tool: mmm")]:
        error = s.request(method, params)["error"]
        assert error["code"] == code and error["message"].startswith(begins)
        assert len(error["message"]) < 4096 and "more bytes cut" in error["message"]
    assert s.close() == 0


def test_calls_wait_their_turn_and_a_cancel_ends_a_run_with_its_processes(server, tmp_path):
    s = server(FAKE_QLX_TEST_PROCESS="1")
    s.send({"jsonrpc": "2.0", "id": "slow", "method": "tools/call",
            "params": {"name": "run_tests", "arguments": {}}})
    s.send({"jsonrpc": "2.0", "id": "next", "method": "tools/call",
            "params": {"name": "run_tests", "arguments": {"paths": ["quick"]}}})
    log = tmp_path / "qlx_log.json"
    deadline = time.monotonic() + TIMEOUT
    while not log.exists() and time.monotonic() < deadline:
        time.sleep(0.05)
    started = fake_log(tmp_path)
    assert s.request("ping")["result"] == {}  # answered while the run goes on
    assert s.request("tools/list")["result"]["tools"]
    for msg_id in ("next", "slow"):  # the waiting call first, then the running one
        s.send({"jsonrpc": "2.0", "method": "notifications/cancelled",
                "params": {"requestId": msg_id, "reason": "test"}})
    assert wait_gone(started["pid"], started["test_pid"]) == []
    # Calls run in their order, so a reply that either cancelled call still brought, or the
    # run of the waiting one, would come before the reply to a later call: that must be next.
    last = s.request("tools/call", {"name": "run_tests", "arguments": {"paths": ["quick"]}})
    assert last["result"]["content"][1]["text"] == "qlx exit status: 0"
    assert s.close() == 0


@pytest.mark.parametrize("stop", ["end of input", "SIGTERM", "SIGINT", "SIGHUP"])
def test_the_server_ends_its_runs_when_it_is_stopped(server, tmp_path, stop):
    s = server(FAKE_QLX_TEST_PROCESS="1")
    s.send({"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": "run_tests"}})
    log = tmp_path / "qlx_log.json"
    deadline = time.monotonic() + TIMEOUT
    while not log.exists() and time.monotonic() < deadline:
        time.sleep(0.05)
    started = fake_log(tmp_path)
    if stop == "end of input":
        assert s.close() == 0
    else:
        signum = getattr(__import__("signal"), stop)
        s.proc.send_signal(signum)
        assert s.proc.wait(timeout=TIMEOUT) == 128 + signum
    assert wait_gone(started["pid"], started["test_pid"]) == []


# The server with a tool that writes to standard output, as a stray print in imported code would.
NOISY_SERVER = """
import os, sys
from quarnelox_py import _mcp_tools as tools
def noisy(arguments, control):
    print("stray print")
    os.write(1, b"stray write\\n")
    return tools.text_result(["quiet"])
tools.TOOL_HANDLERS["read_failure_report"] = noisy
from quarnelox_py.mcp_server import main
sys.exit(main())
"""


def test_only_protocol_messages_reach_standard_output(server):
    s = server(argv=[PYTHON, "-c", NOISY_SERVER])
    assert s.call("read_failure_report")["content"] == [{"type": "text", "text": "quiet"}]
    assert s.close() == 0
    stderr = s.proc.stderr.read().decode()
    assert "stray print" in stderr and "stray write" in stderr


def test_a_project_module_does_not_replace_one_the_server_imports(server, project):
    (project / "selectors.py").write_text("print('the project selectors')\n")
    s = server(PYTHONPATH=os.pathsep.join([child_env()["PYTHONPATH"], str(project)]))
    assert s.request("tools/list")["result"]["tools"]
    assert s.close() == 0
    assert "the project selectors" not in s.proc.stderr.read().decode()


LINE_LIMIT = 16 * 1024 * 1024
INITIALIZE_LINE = {"jsonrpc": "2.0", "id": "init", "method": "initialize", "params": INITIALIZE}


def test_a_line_over_16_mib_is_a_parse_error_answered_before_its_end(server):
    s = server()
    ping = b'{"jsonrpc":"2.0","id":"at the limit","method":"ping"}'
    s.send_raw(ping.ljust(LINE_LIMIT) + b"\n")
    assert s.receive()["id"] == "at the limit"
    s.send_raw(b"x" * (LINE_LIMIT + 1))  # no line end yet: the answer must not wait for it
    reply = s.receive()
    assert reply["id"] is None and reply["error"]["code"] == -32700, reply
    assert "16 MiB" in reply["error"]["message"]
    s.send_raw(b"y" * LINE_LIMIT + b"\n")  # the rest of the long line, skipped: no reply
    assert s.request("ping")["result"] == {}
    assert s.close() == 0


def test_a_cancel_finds_a_call_made_before_it_in_the_same_batch(server):
    s = server()

    def call(msg_id):
        return {"jsonrpc": "2.0", "id": msg_id, "method": "tools/call",
                "params": {"name": "run_tests"}}

    def cancel(msg_id):
        return {"jsonrpc": "2.0", "method": "notifications/cancelled",
                "params": {"requestId": msg_id}}

    s.send([call(5), cancel(5)])
    s.send([cancel(6), call(6)])  # a cancel before its call finds nothing to cancel
    reply = s.receive()
    # Calls run in their order: a reply to call 5 would have come first.
    assert isinstance(reply, list) and [r["id"] for r in reply] == [6], reply
    assert reply[0]["result"]["content"][1]["text"] == "qlx exit status: 0"
    assert s.close() == 0


@functools.lru_cache(maxsize=None)
def listing_size():
    """The bytes that a reply to tools/list takes, as the server writes it."""
    done = subprocess.run(
        [PYTHON, "-c", "import json; from quarnelox_py._mcp_tools import TOOLS; "
         "print(len(json.dumps(TOOLS, ensure_ascii=False, separators=(',', ':')).encode()))"],
        env=child_env(), capture_output=True, text=True, timeout=TIMEOUT, check=True)
    return int(done.stdout) + len('{"jsonrpc":"2.0","id":"00:000","result":{"tools":}}')


def mib_batch(n):
    """A batch whose replies take just over 1 MiB, so that 16 of them pass 16 MiB and 15 do
    not; their ids begin with `n`."""
    return [{"jsonrpc": "2.0", "id": "%d:%03d" % (n, k), "method": "tools/list"}
            for k in range((1 << 20) // listing_size() + 1)]


def first_id(line):
    """The id of the reply in `line`, or of the first reply of a batch."""
    reply = json.loads(line)
    return (reply[0] if isinstance(reply, list) else reply)["id"]


def lines_of(messages):
    return b"".join(json.dumps(m).encode() + b"\n" for m in messages)


def unread_server(project, tmp_path, fake_qlx):
    """The server with a client that reads nothing until it says so."""
    env = child_env(QLX_BIN=str(fake_qlx), FAKE_QLX_LOG=str(tmp_path / "qlx_log.json"))
    return subprocess.Popen([PYTHON, "-m", "quarnelox_py.mcp_server"], cwd=project, env=env,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)


def writing(proc, data):
    writer = threading.Thread(target=proc.stdin.write, args=(data,), daemon=True)
    writer.start()
    return writer


def lines_read_from_now_on(proc):
    """A queue that gets the server's output lines, read from here on by a thread."""
    lines = queue.Queue()

    def read():
        for line in proc.stdout:
            lines.put(line)
        lines.put(None)
    threading.Thread(target=read, daemon=True).start()
    return lines


@pytest.mark.parametrize("stop", ["end of input", "SIGTERM"])
def test_a_stop_holds_while_16_mib_of_replies_are_unread(project, tmp_path, fake_qlx, stop):
    # Replies are written from their own thread; once more than 16 MiB of them are unread the
    # server reads no more input (here: before the last ping), and still sees a stop signal
    # and the input's end.
    proc = unread_server(project, tmp_path, fake_qlx)
    try:
        after = {"jsonrpc": "2.0", "id": "after", "method": "ping"}
        writer = writing(proc, lines_of([INITIALIZE_LINE] + [mib_batch(n) for n in range(16)]
                                        + [after]))
        writer.join(TIMEOUT)
        assert not writer.is_alive()
        if stop == "SIGTERM":
            proc.send_signal(signal.SIGTERM)
        else:
            proc.stdin.close()
        assert proc.wait(timeout=TIMEOUT) == (0 if stop == "end of input" else 128 + 15)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait(timeout=TIMEOUT)


def test_input_waits_while_16_mib_of_replies_are_unread_and_then_goes_on(project, tmp_path,
                                                                          fake_qlx):
    proc = unread_server(project, tmp_path, fake_qlx)
    try:
        call = {"jsonrpc": "2.0", "id": "call", "method": "tools/call",
                "params": {"name": "run_tests"}}
        writer = writing(proc, lines_of([INITIALIZE_LINE] + [mib_batch(n) for n in range(16)]
                                        + [call] + [mib_batch(n) for n in range(16, 24)]))
        # Once qlx runs, the 16 MiB before the call have been read and are still unread by
        # the client: the server now waits before it reads any more input.
        log = tmp_path / "qlx_log.json"
        deadline = time.monotonic() + TIMEOUT
        while not log.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        lines = lines_read_from_now_on(proc)
        ids = [first_id(lines.get(timeout=TIMEOUT)).split(":")[0] for _ in range(26)]
        assert ids[0] == "init" and "call" in ids
        ids.remove("call")  # answered whenever its run ends
        assert ids[1:] == [str(n) for n in range(24)]
        writer.join(TIMEOUT)
        proc.stdin.close()
        assert proc.wait(timeout=TIMEOUT) == 0
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait(timeout=TIMEOUT)

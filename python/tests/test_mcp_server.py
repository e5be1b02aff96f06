"""`python -m quarnelox_py.mcp_server` driven over pipes, one JSON-RPC message per line."""

import json
import os
import queue
import subprocess
import threading

import pytest

from conftest import PYTHON, TIMEOUT, child_env

FAKE_QLX = """#!{python}
import json, os, sys
with open(os.environ["FAKE_QLX_LOG"], "w") as f:
    json.dump({{"argv": sys.argv[1:], "cwd": os.getcwd()}}, f)
print(json.dumps({{"schema": "qlx.cli.run.v1", "ok": False}}))
sys.stderr.write("progress on stderr\\n")
sys.exit(int(os.environ.get("FAKE_QLX_STATUS", "0")))
"""


class Server:
    """The MCP server as a child, with a reader thread so that every read has a timeout."""

    def __init__(self, cwd, env):
        self.proc = subprocess.Popen(
            [PYTHON, "-m", "quarnelox_py.mcp_server"], cwd=cwd, env=env,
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

    def receive(self):
        line = self.lines.get(timeout=TIMEOUT)
        assert line is not None, "the server ended: %s" % self.proc.stderr.read()
        return json.loads(line)

    def request(self, method, params=None):
        message = {"jsonrpc": "2.0", "id": self.next_id, "method": method}
        if params is not None:
            message["params"] = params
        self.next_id += 1
        self.send_raw(json.dumps(message).encode() + b"\n")
        response = self.receive()
        assert response["id"] == message["id"]
        return response

    def call(self, tool, arguments=None):
        params = {"name": tool}
        if arguments is not None:
            params["arguments"] = arguments
        return self.request("tools/call", params)["result"]

    def close(self):
        """End the input; return the exit status."""
        if self.proc.stdin:
            self.proc.stdin.close()
        try:
            return self.proc.wait(timeout=TIMEOUT)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait(timeout=TIMEOUT)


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

    def start(**env):
        defaults = {"QLX_BIN": str(fake_qlx), "FAKE_QLX_LOG": str(tmp_path / "qlx_log.json")}
        defaults.update(env)
        s = Server(project, child_env(**defaults))
        servers.append(s)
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
    s = server()
    result = s.request("initialize", {"protocolVersion": requested, "capabilities": {},
                                      "clientInfo": {"name": "t", "version": "1"}})["result"]
    assert result["protocolVersion"] == answered
    assert "tools" in result["capabilities"]
    assert result["serverInfo"]["name"] == "quarnelox_py"
    assert result["serverInfo"]["version"]
    s.send_raw(b'{"jsonrpc":"2.0","method":"notifications/initialized"}\n')
    assert s.request("ping")["result"] == {}
    assert s.close() == 0


def test_tools_list(server):
    tools = server().request("tools/list")["result"]["tools"]
    by_name = {t["name"]: t for t in tools}
    assert sorted(by_name) == ["read_failure_report", "run_tests"]
    props = by_name["run_tests"]["inputSchema"]["properties"]
    assert props["paths"]["type"] == "array" and props["compat"]["type"] == "boolean"
    for tool in tools:
        assert tool["description"] and tool["inputSchema"]["type"] == "object"


@pytest.mark.parametrize("arguments, argv", [
    (None, ["--json"]),
    ({"paths": ["tests/unit", "a b; $(touch pwned)", "-x", "--out-json"], "compat": True},
     ["--json", "--compat", "-p", "tests/unit", "-p", "a b; $(touch pwned)", "-p", "-x",
      "-p", "--out-json"]),
    ({"compat": False, "paths": []}, ["--json"]),
])
def test_run_tests_runs_qlx_without_a_shell(server, project, tmp_path, arguments, argv):
    s = server(FAKE_QLX_STATUS="1")
    result = s.call("run_tests", arguments)
    assert result["isError"] is False
    texts = [c["text"] for c in result["content"]]
    assert json.loads(texts[0]) == {"schema": "qlx.cli.run.v1", "ok": False}
    assert texts[1] == "qlx exit status: 1"
    assert "progress on stderr" in texts[2]
    log = fake_log(tmp_path)
    assert log["argv"] == argv
    assert os.path.samefile(log["cwd"], project)
    assert not (project / "pwned").exists()


def test_qlx_is_found_on_path(server, fake_qlx, tmp_path):
    s = server(QLX_BIN=None, PATH=str(fake_qlx.parent) + os.pathsep + os.environ["PATH"])
    result = s.call("run_tests", {})
    assert result["isError"] is False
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
    ({"paths": ["--watch"]}, "is a qlx option"),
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


def test_read_failure_report(server, project):
    s = server()
    result = s.call("read_failure_report")
    assert result["isError"] is False
    assert "no failure report" in result["content"][0]["text"]
    report = '{\n  "failed_count": 1,\n  "failures": []\n}'
    (project / ".qelox_report.json").write_text(report)
    result = s.call("read_failure_report", {})
    assert result == {"content": [{"type": "text", "text": report}], "isError": False}
    assert s.call("read_failure_report", {"x": 1})["isError"] is True


def test_protocol_errors_do_not_end_the_server(server):
    s = server()
    s.send_raw(b"{not json\n")
    assert s.receive()["error"]["code"] == -32700
    s.send_raw(b"\xff\xfe\n")
    assert s.receive()["error"]["code"] == -32700
    s.send_raw(b"\n")  # blank lines are skipped
    s.send_raw(b'"just a string"\n')
    assert s.receive()["error"]["code"] == -32600
    assert s.request("resources/list")["error"]["code"] == -32601
    assert s.request("tools/call", {"name": "no_such_tool"})["error"]["code"] == -32602
    assert s.request("tools/call", ["not", "an", "object"])["error"]["code"] == -32602
    s.send_raw(b'{"jsonrpc":"2.0","method":"notifications/cancelled","params":{}}\n')
    assert s.request("ping")["result"] == {}
    assert s.close() == 0

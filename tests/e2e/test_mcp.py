"""`qlx mcp`: the companion's MCP server in the project's environment, on qlx's own streams."""

import fcntl
import json
import os
import shutil
import signal
import subprocess
import termios
from pathlib import Path

import pytest

from conftest import (COMPANION_DIR, PYTHON, QLX_BIN, SOURCE_DIR, alive, config_text,
                      processes_tagged, soon, tag_every_process_started)

START_FAILURE = "ERROR: No se pudo iniciar el servidor MCP: {}\n"
MCP_CLIENT = SOURCE_DIR / "python" / "tests" / "mcp_client"


def mcp_env(project):
    env = dict(os.environ)
    env.pop("PYTHONPATH", None)
    env["TMPDIR"] = str(project.root.parent / "tmp")
    Path(env["TMPDIR"]).mkdir(exist_ok=True)
    env["QLX_BIN"] = str(QLX_BIN)
    return env


def fake_interpreter(project, body):
    """A shell script as the configured interpreter; `body` runs for the MCP server's start."""
    script = project.root.parent / "fake-python"
    script.write_text(
        "#!/bin/sh\n"
        'if [ "$1" != "-m" ]; then echo 3.11.0; exit 0; fi\n'  # the version probe
        f"{body}\n"
    )
    script.chmod(0o755)
    project.write("quarn_config.toml", config_text().replace(PYTHON, str(script)))
    return script


def run_mcp(project, *args, stdin_text="", timeout=60):
    return subprocess.run(
        [str(QLX_BIN), "mcp", *args],
        cwd=project.root,
        env=mcp_env(project),
        input=stdin_text,
        capture_output=True,
        text=True,
        timeout=timeout,
    )


@pytest.mark.parametrize("args", [(), ("--verbose", "--compat", "--json", "tests")])
def test_the_server_child_gets_the_fixed_module_the_root_and_our_streams(project, args):
    log = project.root.parent / "child.log"
    fake_interpreter(
        project,
        f'echo "$@" > "{log}"\n'
        f'pwd >> "{log}"\n'
        f'echo "$PYTHONUNBUFFERED|$PYTHONIOENCODING|$PYTHONUTF8" >> "{log}"\n'
        f'echo "$PYTHONPATH" >> "{log}"\n'
        "read line\n"
        'echo "server got: $line"\n'
        'echo "server says on stderr" >&2\n'
        "exit 3",
    )
    # A configured module changes nothing for the server.
    config = (project.root / "quarn_config.toml").read_text()
    project.write("quarn_config.toml", config + 'module = "another_package"\n')

    done = run_mcp(project, *args, stdin_text="hello\n")
    assert done.returncode == 3
    assert done.stdout == "server got: hello\n"  # nothing of qlx's own, no banner
    assert done.stderr == "server says on stderr\n"
    argv, cwd, utf8, pythonpath = log.read_text().splitlines()
    assert (argv, cwd, utf8) == ("-m quarnelox_py.mcp_server", str(project.root), "1|utf-8|1")
    assert pythonpath == str(COMPANION_DIR)  # the configured entry alone: no project folder
    assert not (project.root / ".quarnelox_cache").exists()


@pytest.mark.parametrize("status", [0, 3, 101])
def test_the_server_exit_status_becomes_that_of_qlx_mcp(project, status):
    fake_interpreter(project, f"exit {status}")
    done = run_mcp(project)
    assert (done.returncode, done.stdout, done.stderr) == (status, "", "")


def test_an_interpreter_that_cannot_start_gives_the_start_failure_line(project):
    project.write(
        "quarn_config.toml", config_text().replace(PYTHON, str(project.root / "no-such-python"))
    )
    done = run_mcp(project)
    assert done.returncode == 1
    assert done.stdout == ""
    assert done.stderr == START_FAILURE.format("program not found")


STOP_SIGNALS = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]


def start_mcp(project, stdin):
    """`qlx mcp` started in the project, its output streams piped to us."""
    return subprocess.Popen(
        [str(QLX_BIN), "mcp"],
        cwd=project.root,
        env=mcp_env(project),
        stdin=stdin,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )


def start_mcp_until_ready(project):
    """`qlx mcp` started, once its server has written its first line (given back with it)."""
    proc = start_mcp(project, subprocess.DEVNULL)
    return proc, proc.stdout.readline()


def stopped_with(proc, stop):
    """Sends `stop` to `proc` and gives the status it ends with."""
    try:
        proc.send_signal(stop)
        return proc.wait(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait(timeout=10)


@pytest.mark.parametrize("stop", STOP_SIGNALS, ids=lambda s: s.name)
def test_a_stop_signal_to_qlx_mcp_goes_on_to_the_server_whose_status_ends_qlx(project, stop):
    record = project.root.parent / "signals.log"
    # The server records each stop signal that reaches it and ends with a status of its own.
    traps = "".join(
        f"trap 'echo {s.name} >> \"{record}\"; exit {40 + s}' {s.name[3:]}\n"
        for s in STOP_SIGNALS
    )
    fake_interpreter(project, traps + "echo ready\nwhile :; do sleep 0.1; done")
    proc, first_line = start_mcp_until_ready(project)
    assert first_line == "ready\n", proc.stderr.read()
    assert stopped_with(proc, stop) == 40 + stop
    assert record.read_text() == stop.name + "\n"


@pytest.mark.parametrize("stop", STOP_SIGNALS, ids=lambda s: s.name)
def test_a_server_that_a_stop_signal_ends_is_gone_and_qlx_mcp_reads_128_plus_it(project, stop):
    fake_interpreter(project, "echo $$\nexec sleep 60")
    proc, first_line = start_mcp_until_ready(project)
    server = int(first_line)
    assert stopped_with(proc, stop) == 128 + stop
    with pytest.raises(ProcessLookupError):
        os.kill(server, 0)


class McpSession:
    """A JSON-RPC conversation with `qlx mcp` over its standard streams, a message a line."""

    def __init__(self, project):
        self.proc = start_mcp(project, subprocess.PIPE)
        self.next_id = 0

    def notify(self, method, params=None):
        message = {"jsonrpc": "2.0", "method": method}
        if params is not None:
            message["params"] = params
        self.proc.stdin.write(json.dumps(message) + "\n")
        self.proc.stdin.flush()

    def request(self, method, params=None):
        self.next_id += 1
        message = {"jsonrpc": "2.0", "id": self.next_id, "method": method}
        if params is not None:
            message["params"] = params
        self.proc.stdin.write(json.dumps(message) + "\n")
        self.proc.stdin.flush()
        while True:
            line = self.proc.stdout.readline()
            assert line, f"the server ended; stderr: {self.proc.stderr.read()}"
            answer = json.loads(line)
            if answer.get("id") == self.next_id:
                assert "error" not in answer, answer
                return answer["result"]

    def start_run(self, marker, msg_id=99):
        """Initializes the session and calls run_tests without waiting for its reply, until
        the test has written `marker`."""
        self.request("initialize", {})
        self.proc.stdin.write(json.dumps({"jsonrpc": "2.0", "id": msg_id, "method": "tools/call",
                                          "params": {"name": "run_tests"}}) + "\n")
        self.proc.stdin.flush()
        assert soon(marker.exists, seconds=60)

    def close(self):
        self.proc.stdin.close()
        try:
            return self.proc.wait(timeout=30)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait(timeout=10)


def run_document_of(call_result):
    """The run document a `run_tests` call answers with."""
    if "structuredContent" in call_result:
        return call_result["structuredContent"]
    texts = [c["text"] for c in call_result["content"] if c.get("type") == "text"]
    return json.loads(texts[0])


def test_initialize_list_the_tools_and_run_the_tests_over_pipes(project):
    project.write("tests/test_calc.py", "def test_one():\n    assert 1 + 1 == 2\n")
    session = McpSession(project)
    try:
        init = session.request(
            "initialize",
            {
                "protocolVersion": "2024-11-05",
                "capabilities": {},
                "clientInfo": {"name": "qlx-e2e", "version": "1"},
            },
        )
        assert "tools" in init["capabilities"]
        session.notify("notifications/initialized")

        tools = session.request("tools/list")
        assert "run_tests" in [t["name"] for t in tools["tools"]]

        result = session.request("tools/call", {"name": "run_tests", "arguments": {}})
        doc = run_document_of(result)
        assert doc["schemaVersion"] == "qlx.cli.run.v1"
        assert doc["summary"]["passed"] == 1 and doc["summary"]["failed"] == 0
        assert result["content"][1]["text"] == "qlx exit status: 0"

        # A failing run is an answer marked as an error: its document and qlx's status 1.
        project.write("tests/test_calc.py", "def test_one():\n    assert 1 + 1 == 3\n")
        result = session.request(
            "tools/call", {"name": "run_tests", "arguments": {"paths": ["tests"]}}
        )
        doc = run_document_of(result)
        assert doc["ok"] is False and doc["summary"]["failed"] == 1
        assert result["content"][1]["text"] == "qlx exit status: 1"
        assert result["isError"] is True
    finally:
        status = session.close()
    assert status == 0


def needs_sdk():
    if shutil.which("node") is None:
        pytest.skip("node is not installed")
    assert (MCP_CLIENT / "node_modules" / "@modelcontextprotocol" / "sdk").is_dir(), (
        "the MCP SDK is not installed: run scripts/deps"
    )


def sdk_client(project, script, *args):
    """What an SDK client script of the tests printed, talking to `qlx mcp` in the project."""
    # The scripts start "<command> ..." as the server; this stand-in starts qlx mcp.
    launcher = project.root.parent / "qlx-mcp"
    launcher.write_text(f'#!/bin/sh\nexec "{QLX_BIN}" mcp\n')
    launcher.chmod(0o755)
    done = subprocess.run(
        ["node", str(MCP_CLIENT / script), str(launcher), str(project.root), *map(str, args)],
        cwd=MCP_CLIENT,
        env=mcp_env(project),
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def test_the_sdk_client_talks_to_the_server_through_qlx_mcp(project):
    needs_sdk()
    project.write("tests/test_calc.py", "def test_one():\n    assert 1 + 1 == 2\n")
    got = sdk_client(project, "client.mjs")
    assert got["server"]["name"] == "quarnelox_py"
    assert got["tools"] == ["read_failure_report", "run_tests"]
    texts = [c["text"] for c in got["run"]["content"]]
    doc = json.loads(texts[0])
    assert doc["schemaVersion"] == "qlx.cli.run.v1"
    assert doc["summary"]["passed"] == 1
    assert texts[1] == "qlx exit status: 0"


def gone_soon(pid):
    return soon(lambda: not alive(pid))


def pid_writing_test(marker, seconds, first=""):
    """A test that runs the lines `first`, writes its process id to `marker` and then sleeps."""
    return (
        "import os, signal, time\n"
        "def test_sleeps():\n"
        f"{first}"
        f"    with open({str(marker) + '.tmp'!r}, 'w') as f:\n"
        "        f.write(str(os.getpid()))\n"
        f"    os.replace({str(marker) + '.tmp'!r}, {str(marker)!r})\n"
        f"    time.sleep({seconds})\n"
    )


def test_a_12_mb_failure_reaches_the_sdk_client_cut(project):
    needs_sdk()
    project.write(
        "tests/test_loud.py",
        "def test_loud():\n    print('x' * 12_000_000)\n    assert False\n",
    )
    got = sdk_client(project, "scenario.mjs", "run")
    assert got["errors"] == []
    assert got["run"]["isError"] is True
    row = json.loads(got["run"]["content"][0]["text"])["data"]["results"][0]
    assert row["test"] == "test_loud" and row["passed"] is False
    assert len(row["error"]) < 70_000
    assert "more bytes cut; the whole text is in .qelox_report.json" in row["error"]
    report = json.loads(project.report.read_text())
    assert len(report["failures"][0]["error"]) > 12_000_000


def test_a_ping_is_answered_while_a_test_runs(project):
    needs_sdk()
    marker = project.root.parent / "started"
    project.write("tests/test_slow.py", pid_writing_test(marker, 5))
    assert sdk_client(project, "scenario.mjs", "ping", marker)["order"] == ["ping", "run"]


def test_a_cancelled_call_ends_its_test_process_and_gets_no_reply(project):
    needs_sdk()
    marker = project.root.parent / "test.pid"
    project.write("tests/test_slow.py", pid_writing_test(marker, 60))
    got = sdk_client(project, "scenario.mjs", "cancel", marker)
    assert "no longer needed" in got["cancelled"]
    assert got["testEnded"] is True  # while the server still runs
    assert got["pinged"] is True
    assert got["errors"] == []  # a reply to the cancelled call would be reported here


def none_left_soon(tag):
    return soon(lambda: processes_tagged(tag) == [])


def test_sigterm_to_qlx_mcp_from_the_sdk_client_leaves_no_process_behind(project, monkeypatch):
    needs_sdk()
    tag = tag_every_process_started(monkeypatch)
    marker = project.root.parent / "test.pid"
    project.write("tests/test_slow.py", pid_writing_test(marker, 60))
    got = sdk_client(project, "scenario.mjs", "stop", marker)
    assert got["testEnded"] is True and got["closed"] is True
    assert got["call"] != "answered"
    assert none_left_soon(tag)


def test_sigterm_to_qlx_mcp_with_its_input_held_open_leaves_no_process_behind(project, monkeypatch):
    # A client that keeps the pipe open after the signal: only passing the signal on to the
    # server, which ends its run, leaves nothing behind.
    tag = tag_every_process_started(monkeypatch)
    marker = project.root.parent / "test.pid"
    project.write("tests/test_slow.py", pid_writing_test(marker, 60))
    session = McpSession(project)
    try:
        session.start_run(marker)
        assert stopped_with(session.proc, signal.SIGTERM) == 128 + signal.SIGTERM
        assert none_left_soon(tag)
    finally:
        session.close()


def children_of(pid):
    with open(f"/proc/{pid}/task/{pid}/children") as f:
        return [int(child) for child in f.read().split()]


@pytest.mark.parametrize("stop", ["cancel", "SIGTERM", "end of input"])
def test_a_stopped_run_leaves_no_test_that_leads_its_group_and_ignores_sigterm(project,
                                                                              monkeypatch, stop):
    # qlx itself ends such a test, a second after its SIGTERM, before it removes its folder.
    tag = tag_every_process_started(monkeypatch)
    marker = project.root.parent / "test.pid"
    deaf = "    os.setpgid(0, 0)\n    signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
    project.write("tests/test_deaf.py", pid_writing_test(marker, 600, first=deaf))
    tmp = Path(mcp_env(project)["TMPDIR"])

    def private_folders():
        return [p.name for p in tmp.iterdir() if p.name.startswith("qlx-")]

    session = McpSession(project)
    proc = session.proc
    try:
        session.start_run(marker)
        assert private_folders() != []
        if stop == "cancel":
            session.notify("notifications/cancelled", {"requestId": 99})
            assert session.request("ping") == {}
            serving = {proc.pid, *children_of(proc.pid)}  # qlx mcp and the server
            assert soon(lambda: set(processes_tagged(tag)) == serving)
        else:
            if stop == "SIGTERM":
                assert stopped_with(proc, signal.SIGTERM) == 128 + signal.SIGTERM
            else:
                assert session.close() == 0
            assert none_left_soon(tag)
        assert not alive(int(marker.read_text()))
        assert private_folders() == []
    finally:
        session.close()


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP])
def test_a_stop_signal_to_the_server_ends_its_run_first(project, signum):
    marker = project.root.parent / "test.pid"
    project.write("tests/test_slow.py", pid_writing_test(marker, 60))
    env = mcp_env(project)
    env["PYTHONPATH"] = str(COMPANION_DIR)
    server = subprocess.Popen(
        [PYTHON, "-m", "quarnelox_py.mcp_server"],
        cwd=project.root,
        env=env,
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
    )
    try:
        for message in (
            {"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}},
            {"jsonrpc": "2.0", "id": 2, "method": "tools/call", "params": {"name": "run_tests"}},
        ):
            server.stdin.write(json.dumps(message).encode() + b"\n")
        server.stdin.flush()
        assert soon(marker.exists, seconds=60)
        pid = int(marker.read_text())
        server.send_signal(signum)
        assert server.wait(timeout=30) == 128 + signum
        assert gone_soon(pid)
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()


def unread_bytes(pipe):
    return int.from_bytes(fcntl.ioctl(pipe, termios.FIONREAD, bytes(4)), "little")


@pytest.mark.parametrize("stop", ["SIGTERM", "end of input"])
def test_a_stop_holds_while_the_client_reads_no_reply(project, monkeypatch, stop):
    tag = tag_every_process_started(monkeypatch)
    marker = project.root.parent / "test.pid"
    project.write("tests/test_slow.py", pid_writing_test(marker, 60))
    session = McpSession(project)
    proc = session.proc
    try:
        session.start_run(marker)
        # A batch whose replies are more than the output pipe holds (a listing takes 2 KiB
        # and more): from here on the client reads nothing, and the server's write of those
        # replies stays blocked on a full pipe.
        capacity = fcntl.fcntl(proc.stdout, fcntl.F_GETPIPE_SZ)
        listings = [{"jsonrpc": "2.0", "id": k, "method": "tools/list"}
                    for k in range(capacity // 1024 + 1)]
        proc.stdin.write(json.dumps(listings) + "\n")
        proc.stdin.flush()
        assert soon(lambda: unread_bytes(proc.stdout) == capacity)
        if stop == "SIGTERM":
            assert stopped_with(proc, signal.SIGTERM) == 128 + signal.SIGTERM
        else:
            assert session.close() == 0
        assert none_left_soon(tag)
    finally:
        session.close()


def test_project_modules_named_like_the_servers_stay_the_tests_own(project):
    # The server imports queue and selectors; the project's own are on the tests' path only.
    for name in ("queue", "selectors"):
        project.write(f"src/{name}.py", f"WHO = 'the project {name}'\n")
    project.write(
        "tests/test_own_modules.py",
        "import queue, selectors\n"
        "def test_they_are_the_projects():\n"
        "    assert queue.WHO == 'the project queue'\n"
        "    assert selectors.WHO == 'the project selectors'\n",
    )
    session = McpSession(project)
    try:
        session.request("initialize", {})
        doc = run_document_of(session.request("tools/call", {"name": "run_tests"}))
        assert doc["summary"]["passed"] == 1 and doc["summary"]["failed"] == 0, doc
    finally:
        status = session.close()
    assert status == 0

"""The MCP server against a real client: the official TypeScript SDK, run by node."""

import json
import pathlib
import shutil
import subprocess

import pytest

from conftest import PYTHON, TIMEOUT, child_env
from test_mcp_server import FAKE_QLX

CLIENT_DIR = pathlib.Path(__file__).resolve().parent / "mcp_client"


@pytest.mark.skipif(shutil.which("node") is None, reason="node is not installed")
def test_sdk_client_lists_and_calls_the_tools(tmp_path):
    sdk = CLIENT_DIR / "node_modules" / "@modelcontextprotocol" / "sdk"
    assert sdk.is_dir(), "the MCP SDK is not installed: run scripts/deps"
    project = tmp_path / "project"
    project.mkdir()
    (project / ".qelox_report.json").write_text(
        '{"failed_count": 0, "timestamp": "2026-01-02 03:04:05"}')
    fake = tmp_path / "qlx"
    fake.write_text(FAKE_QLX.format(python=PYTHON))
    fake.chmod(0o755)
    env = child_env(QLX_BIN=str(fake), FAKE_QLX_LOG=str(tmp_path / "log.json"),
                    FAKE_QLX_STATUS="0", FAKE_QLX_DOC='{"schema": "qlx.cli.run.v1", "ok": true}')
    done = subprocess.run(["node", str(CLIENT_DIR / "client.mjs"), PYTHON, str(project)],
                          cwd=CLIENT_DIR, env=env, capture_output=True, text=True,
                          timeout=TIMEOUT, stdin=subprocess.DEVNULL)
    assert done.returncode == 0, done.stderr
    got = json.loads(done.stdout)
    assert got["server"]["name"] == "quarnelox_py"
    assert "tools" in got["capabilities"]
    assert got["tools"] == ["read_failure_report", "run_tests"]
    run_texts = [c["text"] for c in got["run"]["content"]]
    assert json.loads(run_texts[0])["schema"] == "qlx.cli.run.v1"
    assert run_texts[1] == "qlx exit status: 0"
    assert not got["run"].get("isError")
    assert json.loads((tmp_path / "log.json").read_text())["argv"] == [
        "--json", "--compat", "-p", "tests"]
    texts = [c["text"] for c in got["report"]["content"]]
    assert "written at 2026-01-02 03:04:05" in texts[0]
    assert json.loads(texts[1]) == {"failed_count": 0, "timestamp": "2026-01-02 03:04:05"}

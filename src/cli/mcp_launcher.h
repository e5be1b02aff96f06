// The `qlx mcp` sub-command: the companion's MCP server on our own standard streams.
#pragma once

namespace qlx {

/// Detects the environment (compat off, flags "mcp=1"), runs
/// `<interpreter> -m quarnelox_py.mcp_server` in the root with inherited streams, and only the
/// configured `pythonpath` as its PYTHONPATH, and gives its exit status; SIGTERM, SIGINT and SIGHUP
/// sent to us meanwhile go on to the server, so a client that stops us stops it. Prints the
/// start-failure line and gives 1 when it cannot start.
int run_mcp_server();

}  // namespace qlx

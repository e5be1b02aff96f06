// The `qlx mcp` sub-command: the companion's MCP server in the project's environment, on the
// system's own standard streams.
#include "cli/mcp_launcher.h"

#include <cstdio>

#include "config/config_loading.h"
#include "engine/python_children.h"
#include "env/environment.h"
#include "platform/process.h"

namespace qlx {

int run_mcp_server() {
  const RunEnv env = detect_environment(false, "mcp=1");
  const PythonConfig python = python_config_or_default(load_project_config());
  const auto status = run_inherited(mcp_server_command(env, python.pythonpath));
  if (!status) {
    std::fprintf(stderr, "ERROR: No se pudo iniciar el servidor MCP: %s\n", status.error().c_str());
    return 1;
  }
  return *status;
}

}  // namespace qlx

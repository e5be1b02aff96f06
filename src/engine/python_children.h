// The command lines of every Python child the system starts, with their environments.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "env/run_env.h"
#include "platform/process.h"

namespace qlx {

/// `interpreter -c "import platform; print(platform.python_version())"` in `root`, with
/// PYTHONPATH only when given.
ChildCommand version_probe_command(const std::string& interpreter,
                                   const std::filesystem::path& root,
                                   const std::optional<std::string>& pythonpath);

/// `-m <module> run --path <path> --qual <qualname> --out-json <answer>`.
ChildCommand companion_run_command(const RunEnv& env, const std::string& path,
                                   const std::string& qualname,
                                   const std::filesystem::path& answer);

/// `-m pytest -q --rootdir=. <node id>`: the project root (the child's folder) as pytest's
/// rootdir, as in collection, so a collected node id names the same test; a node id that
/// begins with "-" goes out as "./<node id>".
ChildCommand pytest_run_command(const RunEnv& env, const std::string& node_id);

/// `-m <module> collect <test paths...> --out-json <answer>`.
ChildCommand companion_collect_command(const RunEnv& env,
                                       const std::vector<std::string>& test_paths,
                                       const std::filesystem::path& answer);

/// `-m pytest --collect-only --verbosity=-1 --rootdir=. <test paths...>`: given last, the
/// verbosity and the rootdir override those of the project's `addopts` and `PYTEST_ADDOPTS`, so
/// pytest prints one node id a line, relative to the project root; a test path that begins with
/// "-" goes out as "./<path>".
ChildCommand pytest_collect_command(const RunEnv& env, const std::vector<std::string>& test_paths);

/// `-m quarnelox_py.mcp_server`, meant to share the system's standard streams. Its PYTHONPATH
/// is the configured entry alone, or empty when there is none or it is blank: the folders
/// that `env.pythonpath` adds for the project stay off the server's module path, since the
/// server runs no project code; the qlx runs it starts build the whole PYTHONPATH themselves.
ChildCommand mcp_server_command(const RunEnv& env,
                                const std::optional<std::string>& configured_pythonpath);

}  // namespace qlx

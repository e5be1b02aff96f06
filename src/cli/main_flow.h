// The program's main flow: command line, help, mcp, banner, environment, test paths, run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qlx {

/// Each path as text, parts without a Unicode form replaced by U+FFFD, in the same order.
std::vector<std::string> dirs_to_strings(const std::vector<std::filesystem::path>& dirs);

/// Runs qlx on `args` (program name first) and gives the exit status of a normal end; runs
/// that end the process themselves (failures, mcp, watch) do not return. Outside help and
/// mcp, a stop signal ends the children qlx started and removes its private temporary folder
/// before it ends qlx by that signal.
int run_main(const std::vector<std::string>& args);

}  // namespace qlx

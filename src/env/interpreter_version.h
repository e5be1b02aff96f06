// The interpreter version probe of environment detection.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qlx {

/// Runs the version probe with `interpreter` in `root` (PYTHONPATH only when given) and gives
/// its trimmed standard output; "unknown" when it cannot be started or ends with a status
/// other than 0. Standard error is never looked at.
std::string probe_interpreter_version(const std::string& interpreter,
                                      const std::filesystem::path& root,
                                      const std::optional<std::string>& pythonpath);

}  // namespace qlx

// The failure report written to <root>/.qelox_report.json after a run with failures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/test_result.h"

namespace qlx {

/// Writes the report of `results` (arrival order) to `root`/.qelox_report.json, two-space
/// indented, replacing whatever stood under that name (a link is not followed) unless it is a
/// regular file that this process may not write, and returns that path, also when the write
/// failed or was not made.
std::filesystem::path write_failure_report(const std::vector<ResultEntry>& results,
                                           const std::filesystem::path& root);

/// The number after the last "line" in the first line of `error` that holds "line"; 0 when
/// there is none or it is not a plain unsigned decimal.
std::uint64_t extract_error_line(const std::optional<std::string>& error);

/// The lines L-5 to L+5 that exist, numbered from 1, line L marked ">>> ".
std::vector<std::string> build_context_lines(const std::vector<std::string>& lines,
                                             std::uint64_t line);

}  // namespace qlx

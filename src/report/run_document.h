// The run document of schema "qlx.cli.run.v1", its error form, and writing it to a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "cli/output_options.h"
#include "engine/test_result.h"
#include "platform/json.h"

namespace qlx {

/// The schema named by every run document and error document.
inline constexpr const char* kRunSchema = "qlx.cli.run.v1";

/// The rows of the run document in the order of `entries`, with the counts they hold.
struct JsonRows {
  std::vector<Json> rows;
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
};

/// One row per entry: cached, duration_ms, error (whole, or null), passed, path (relative to
/// `root`, "/" separators) and test.
JsonRows results_to_json_rows(const std::vector<ResultEntry>& entries,
                              const std::filesystem::path& root);

/// The run document of `rows`: `ok` when none failed, the summary with `duration_ms`, and
/// `artifacts.report` naming `report_path` relative to `root` (null when absent).
Json run_document(JsonRows rows, std::uint64_t duration_ms,
                  const std::optional<std::filesystem::path>& report_path,
                  const std::filesystem::path& root);

/// The error document: `message`, `data.cwd` = `root` with "/" separators, no results, zero
/// counts, `ok` false.
Json error_document(const std::filesystem::path& root, const std::string& message);

/// Creates the parent folders of `path` and writes the compact form of `value` to it, with
/// no line end. Gives the platform's error text on failure.
tl::expected<void, std::string> write_json_file(const std::filesystem::path& path,
                                                const Json& value);

/// Prints the compact form of `value` and a line feed on standard output.
void print_json_line(const Json& value);

/// Writes the error document for `message` to the --out-json file when set (its failure is
/// returned at once, nothing printed), then prints it on standard output in Json mode.
tl::expected<void, std::string> emit_json_error(const OutputOptions& options,
                                                const std::filesystem::path& root,
                                                const std::string& message);

}  // namespace qlx

// The run document of schema "qlx.cli.run.v1", its error form, and writing it to a file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "cli/output_options.h"
#include "engine/test_result.h"
#include "platform/json.h"

namespace qlx {

/// The rows of the run document in the order of `entries`, with the counts they hold.
struct JsonRows {
  std::vector<Json> rows;
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
};

/// One row per entry: cached, duration_ms, error, passed, path (relative to `root`, "/"
/// separators) and test.
JsonRows results_to_json_rows(const std::vector<ResultEntry>& entries,
                              const std::filesystem::path& root);

/// Creates the parent folders of `path` and writes the compact form of `value` to it.
tl::expected<void, std::string> write_json_file(const std::filesystem::path& path,
                                                const Json& value);

/// Writes the error document for `message` to the --out-json file when set, and prints it on
/// standard output in Json mode.
tl::expected<void, std::string> emit_json_error(const OutputOptions& options,
                                                const std::filesystem::path& root,
                                                const std::string& message);

}  // namespace qlx

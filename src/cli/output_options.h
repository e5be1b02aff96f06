// How a process reports its runs: the output mode and the optional --out-json file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace qlx {

/// Normal: lines for failures only; Verbose: a line per test plus banner, header and notices;
/// Json: nothing but the run document on standard output.
enum class OutputMode : std::uint8_t { Normal = 0, Verbose = 1, Json = 2 };

/// Built once from the command line and shared, read only, by every run of the process.
struct OutputOptions {
  std::optional<std::filesystem::path> out_json;
  OutputMode mode = OutputMode::Normal;

  bool operator==(const OutputOptions&) const = default;
};

}  // namespace qlx

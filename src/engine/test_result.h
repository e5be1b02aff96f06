// The outcome of one test and the message that carries it from a worker to the reporter.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qlx {

/// One test's outcome. `name` is the qualified name as collected (the node id in compat mode);
/// `error` may be present and empty; `cached` means the pass cache answered and nothing ran.
struct TestResult {
  std::string name;
  std::optional<std::string> error;
  std::uint64_t duration_ms = 0;
  bool passed = false;
  bool cached = false;

  bool operator==(const TestResult&) const = default;
};

/// A test file's resolved path paired with its result.
struct ResultEntry {
  std::filesystem::path path;
  TestResult result;

  bool operator==(const ResultEntry&) const = default;
};

}  // namespace qlx

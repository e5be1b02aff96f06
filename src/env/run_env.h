// The environment of every run of one process, as environment detection builds it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qlx {

/// Interpreter, companion module, project root, cache fingerprint and PYTHONPATH of the
/// process. Built once and never changed; each worker thread holds its own copy.
struct RunEnv {
  std::string interpreter;
  std::string module;
  std::filesystem::path root;
  std::string fingerprint;
  std::optional<std::string> pythonpath;
  bool compat = false;

  bool operator==(const RunEnv&) const = default;
};

}  // namespace qlx

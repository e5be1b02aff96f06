// The configuration records read from quarn_config.toml (or a fallback candidate).
// Plain values: each owns its texts and sections, and a copy is a deep copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qlx {

/// The `execution` section. Only `max_workers` steers a run; the other keys are validated only.
struct ExecutionConfig {
  std::optional<std::uint64_t> max_workers;
  bool use_tokio = false;
  std::uint64_t default_timeout_ms = 30000;
  bool parallel_suites = true;
  std::optional<std::string> cache_dir;
  bool cache_enabled = true;

  bool operator==(const ExecutionConfig&) const = default;
};

/// The `python` section: interpreter, companion module, test paths and import path settings.
struct PythonConfig {
  bool enabled = false;
  std::optional<std::string> interpreter;
  std::optional<std::string> module;
  std::vector<std::string> test_paths;
  std::optional<std::string> pythonpath;
  std::optional<std::string> project_path;

  bool operator==(const PythonConfig&) const = default;
};

/// The `reporting` section; read and validated, never consulted.
struct ReportingConfig {
  bool verbose = true;
  bool show_duration = true;

  bool operator==(const ReportingConfig&) const = default;
};

/// The whole configuration document. `execution` is required in a file.
struct QuarnConfig {
  ExecutionConfig execution;
  std::optional<ReportingConfig> reporting;
  std::optional<PythonConfig> python;

  bool operator==(const QuarnConfig&) const = default;
};

}  // namespace qlx

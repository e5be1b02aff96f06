// Finding and loading the configuration file, with silent fall-back to the built-in defaults.
#pragma once

#include <string>

#include "config/config.h"

namespace qlx {

/// The configuration of the working directory: `load_config` of the first candidate that
/// exists of "quarn_config.toml", "../quarn_config.toml" and "./pyproject.toml" (even when it
/// fails), else the built-in defaults. "../quarn_config.toml" counts as absent when the file
/// that would be read belongs to neither the effective user nor root; the first time in the
/// process, one line on standard error names it and its owner. Never fails, prints nothing else.
QuarnConfig load_project_config();

/// The configuration in the file at `path`, or the built-in defaults on any problem.
QuarnConfig load_config(const std::string& path);

/// The built-in defaults: max_workers = the processor count, cache_dir ".quarncache",
/// reporting present with both flags true, no python section.
QuarnConfig quarn_config_default();

/// A copy of the `python` section, or that section's per-key defaults when it is absent.
PythonConfig python_config_or_default(const QuarnConfig& config);

}  // namespace qlx

// Environment detection: project root, PYTHONPATH, interpreter version and the fingerprint.
#pragma once

#include <string>

#include "env/run_env.h"

namespace qlx {

/// Builds the process's `RunEnv`: configuration, interpreter and module, root walk, PYTHONPATH,
/// version probe (one child), lock-file digest and fingerprint. Never fails, prints nothing.
RunEnv detect_environment(bool compat, const std::string& flags);

}  // namespace qlx

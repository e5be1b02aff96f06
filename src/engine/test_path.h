// Resolving a test path against the project root.
#pragma once

#include <filesystem>
#include <string_view>

#include "env/run_env.h"

namespace qlx {

/// `path` unchanged when absolute, else joined to `env.root` (so "" gives the root and a
/// separator).
std::filesystem::path resolve_test_path(const RunEnv& env, std::string_view path);

}  // namespace qlx

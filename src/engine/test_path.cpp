// Resolving a test path against the project root.
#include "engine/test_path.h"

#include "platform/text.h"

namespace qlx {

std::filesystem::path resolve_test_path(const RunEnv& env, std::string_view path) {
  return join_path(env.root, std::filesystem::path(std::string(path)));
}

}  // namespace qlx

// The test-file name rule.
#include "engine/test_file_name.h"

namespace qlx {

bool is_test_file_name(std::string_view name) {
  if (name.size() < 5 || !name.ends_with(".py")) return false;
  return name.starts_with("test_") || (name.size() >= 8 && name.ends_with("_test.py"));
}

}  // namespace qlx

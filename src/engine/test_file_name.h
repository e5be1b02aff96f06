// The rule that tells a test file by its name.
#pragma once

#include <string_view>

namespace qlx {

/// True for names at least 5 bytes long that end in ".py" and begin with "test_" or, being
/// at least 8 bytes long, end in "_test.py". Byte-wise and case-sensitive.
bool is_test_file_name(std::string_view name);

}  // namespace qlx

// The usage text printed for -h and --help.
#pragma once

#include <string_view>

namespace qlx {

/// The 960-byte usage text, beginning with a line feed and ending with two.
std::string_view usage_text();

}  // namespace qlx

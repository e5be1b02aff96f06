// A bound on how deeply the keys of a TOML document can nest tables, checked before the
// document is parsed: the TOML reader descends once per part of a dotted key or table header,
// so a key of some thirty thousand parts overflows the stack.
#pragma once

#include <cstddef>
#include <string_view>

namespace qlx {

/// The most dots that a configuration file may hold outside strings and comments.
inline constexpr std::size_t kTomlDotLimit = 10000;

/// True when `text` holds at most kTomlDotLimit dots outside strings and comments. Each dot
/// of a key or table header nests a table one level deeper, and the reader itself nests
/// values at most 256 deep, so this bounds the nesting of every table the document can make.
bool toml_key_depth_is_bounded(std::string_view text);

}  // namespace qlx

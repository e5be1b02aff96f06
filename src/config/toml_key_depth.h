// A bound on how deeply the keys of a TOML document can nest tables, checked before the
// document is parsed. The TOML reader builds, walks and frees the table tree recursively, one
// frame per level: on an 8 MiB stack a key of about 130,000 parts overflows it, and one of
// about 15,000 in a sanitizer build.
#pragma once

#include <cstddef>
#include <string_view>

namespace qlx {

/// The most dots that the keys on one path of a configuration file may hold together.
inline constexpr std::size_t kTomlKeyDepthLimit = 1000;

/// The deepest nesting of arrays and inline tables that the TOML reader accepts.
inline constexpr std::size_t kTomlValueNestingLimit = 256;

/// True when no path through `text` holds more than kTomlKeyDepthLimit dots of keys and no
/// more than kTomlValueNestingLimit arrays and inline tables are open at once. A path is the
/// current table header followed by the keys of one statement that lead into each other: a
/// key, the keys of the inline table that is its value, and so on. Dots in values (numbers,
/// times), strings and comments do not count. Arrays of tables can double a path, so no table
/// of the document lies deeper than some 2,600 levels, whatever the size of the document.
bool toml_key_depth_is_bounded(std::string_view text);

}  // namespace qlx

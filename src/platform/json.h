// The JSON value tree, its reader (nesting limit 128, nothing but white space after the
// document) and its two writers. Objects keep their keys in byte order.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace qlx {

/// A JSON value: null, boolean, number, string, array or object (keys sorted by bytes).
using Json = nlohmann::json;

/// The deepest nesting of arrays and objects that `parse_json` accepts.
inline constexpr std::size_t kJsonNestingLimit = 128;

/// Parses `text` as exactly one JSON document (white space around it allowed, no byte-order
/// mark). On failure gives "{message} at line {L} column {C}", both counted from 1 and the
/// column in bytes: where the offending byte stands or, for a document nested too deeply, the
/// bracket or brace that opens the first level past kJsonNestingLimit.
tl::expected<Json, std::string> parse_json(std::string_view text);

/// The compact form: no white space between tokens, UTF-8 kept, control characters escaped.
std::string json_compact(const Json& value);

/// The two-space indented form, with no line end after the last closing bracket.
std::string json_pretty(const Json& value);

}  // namespace qlx

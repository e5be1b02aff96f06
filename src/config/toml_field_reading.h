// Reading one TOML value as a configuration field of a given type: boolean, unsigned integer,
// text, list of texts, or the optional form of any of these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>
#include <tl/expected.hpp>

namespace qlx {

/// The outcome of reading one field: nothing, or the reason the value does not fit.
using FieldResult = tl::expected<void, std::string>;

/// Sets `out` from a TOML boolean; any other kind of value is an invalid type.
FieldResult read_field(const toml::node& value, std::string_view key, bool& out);

/// Sets `out` from a TOML integer of 0 or more; a negative integer is an invalid value, any
/// other kind of value an invalid type.
FieldResult read_field(const toml::node& value, std::string_view key, std::uint64_t& out);

/// Sets `out` to a TOML string exactly as it decodes; any other kind is an invalid type.
FieldResult read_field(const toml::node& value, std::string_view key, std::string& out);

/// Sets `out` to the elements of a TOML array, in order, when every element is a string;
/// anything else (another element kind, an array of tables, a lone string) is an invalid type.
FieldResult read_field(const toml::node& value, std::string_view key,
                       std::vector<std::string>& out);

/// Reads `value` with the type `T` and, on success, makes `out` present and holding it.
template <typename T>
FieldResult read_field(const toml::node& value, std::string_view key, std::optional<T>& out) {
  T read{};
  auto result = read_field(value, key, read);
  if (result) out = std::move(read);
  return result;
}

}  // namespace qlx

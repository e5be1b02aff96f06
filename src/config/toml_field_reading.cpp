// Reading single TOML values as configuration fields, with the error text of each misfit.
#include "config/toml_field_reading.h"

namespace qlx {
namespace {

// Builds the shared invalid-type error: for key "max_workers" and "an unsigned integer" it gives
// "invalid type for `max_workers`: expected an unsigned integer".
tl::unexpected<std::string> invalid_type(std::string_view key, std::string_view expected) {
  return tl::unexpected("invalid type for `" + std::string(key) + "`: expected " +
                        std::string(expected));
}

}  // namespace

// A boolean is never coerced from another kind, so a string "true" or an integer 1 fails and `out`
// keeps its earlier value.
FieldResult read_field(const toml::node& value, std::string_view key, bool& out) {
  const auto* boolean = value.as_boolean();
  if (!boolean) return invalid_type(key, "a boolean");
  out = boolean->get();
  return {};
}

FieldResult read_field(const toml::node& value, std::string_view key, std::uint64_t& out) {
  const auto* integer = value.as_integer();
  if (!integer) return invalid_type(key, "an unsigned integer");
  // TOML integers are signed 64-bit, so once negatives are turned away every value fits in uint64
  // unchanged; -3 gives "invalid value for `key`: -3, expected an unsigned integer", while a float
  // such as 4.0 is an invalid type.
  if (integer->get() < 0) {
    return tl::unexpected("invalid value for `" + std::string(key) + "`: " +
                          std::to_string(integer->get()) + ", expected an unsigned integer");
  }
  out = static_cast<std::uint64_t>(integer->get());
  return {};
}

FieldResult read_field(const toml::node& value, std::string_view key, std::string& out) {
  const auto* text = value.as_string();
  if (!text) return invalid_type(key, "a string");
  out = text->get();
  return {};
}

FieldResult read_field(const toml::node& value, std::string_view key,
                       std::vector<std::string>& out) {
  const auto* array = value.as_array();
  if (!array) return invalid_type(key, "an array of strings");
  // Elements are gathered locally so `out` keeps its earlier contents when any element fails; an
  // empty array succeeds and empties `out`.
  std::vector<std::string> texts;
  texts.reserve(array->size());
  for (const auto& element : *array) {
    const auto* text = element.as_string();
    if (!text) return invalid_type(key, "an array of strings");
    texts.push_back(text->get());
  }
  out = std::move(texts);
  return {};
}

}  // namespace qlx

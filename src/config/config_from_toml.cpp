// The section readers. Each section is described once as its fields in declaration order; the
// keyed and the positional reading both walk that description.
#include "config/config_from_toml.h"

#include <span>
#include <string_view>

#include "config/toml_field_reading.h"

namespace qlx {
namespace {

/// One field of a section record: its key, whether a positional array must reach it, and how
/// to read a value into it.
template <typename Record>
struct Field {
  std::string_view key;
  // When true, an array too short to reach this field is an error; when false, the missing element
  // leaves the field's default.
  bool needed_in_array;
  // A plain function pointer, so the field tables below can be constexpr arrays.
  FieldResult (*read)(const toml::node& value, std::string_view key, Record& record);
};

// The member pointer is a template argument, giving one function per field that fits the pointer
// above; read_field is chosen by the member's type.
template <typename Record, auto Member>
FieldResult read_member(const toml::node& value, std::string_view key, Record& record) {
  return read_field(value, key, record.*Member);
}

using E = ExecutionConfig;
// The order is the record's declaration order and decides positional reading: element i fills
// field i. An array [4] fills max_workers, then fails at cache_dir with invalid length 1 for
// `execution`: no element for `cache_dir`.
constexpr Field<E> kExecutionFields[] = {
    {"max_workers", true, read_member<E, &E::max_workers>},
    {"use_tokio", false, read_member<E, &E::use_tokio>},
    {"default_timeout_ms", false, read_member<E, &E::default_timeout_ms>},
    {"parallel_suites", false, read_member<E, &E::parallel_suites>},
    {"cache_dir", true, read_member<E, &E::cache_dir>},
    {"cache_enabled", false, read_member<E, &E::cache_enabled>},
};

using P = PythonConfig;
// Since project_path is last and needed, a positional python array must have all six elements.
constexpr Field<P> kPythonFields[] = {
    {"enabled", false, read_member<P, &P::enabled>},
    {"interpreter", true, read_member<P, &P::interpreter>},
    {"module", true, read_member<P, &P::module>},
    {"test_paths", false, read_member<P, &P::test_paths>},
    {"pythonpath", true, read_member<P, &P::pythonpath>},
    {"project_path", true, read_member<P, &P::project_path>},
};

using R = ReportingConfig;
// No field here is needed, so a positional reporting array of any length is accepted, even an
// empty one.
constexpr Field<R> kReportingFields[] = {
    {"verbose", false, read_member<R, &R::verbose>},
    {"show_duration", false, read_member<R, &R::show_duration>},
};

// A record's default member values are the per-key defaults, so a key that is missing, or an
// array that ends before an optional element, leaves its field as constructed.
template <typename Record>
tl::expected<Record, std::string> read_keyed(const toml::table& table,
                                             std::span<const Field<Record>> fields) {
  Record record;
  for (const auto& field : fields) {
    // Keys in the table that no field names are never looked at, so they are ignored without
    // error.
    const toml::node* value = table.get(field.key);
    if (!value) continue;
    // The first field that fails to read ends the whole section with that field's own message.
    if (auto read = field.read(*value, field.key, record); !read) {
      return tl::unexpected(read.error());
    }
  }
  return record;
}

template <typename Record>
tl::expected<Record, std::string> read_positional(const toml::array& array,
                                                  std::span<const Field<Record>> fields,
                                                  std::string_view section) {
  Record record;
  // Only the fields are walked, so array elements past the last field are ignored.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto& field = fields[i];
    if (i >= array.size()) {
      if (!field.needed_in_array) continue;
      return tl::unexpected("invalid length " + std::to_string(array.size()) + " for `" +
                            std::string(section) + "`: no element for `" + std::string(field.key) +
                            "`");
    }
    // Here i is below the array's size, so get(i) finds an element.
    if (auto read = field.read(*array.get(i), field.key, record); !read) {
      return tl::unexpected(read.error());
    }
  }
  return record;
}

template <typename Record>
tl::expected<Record, std::string> read_section(const toml::node& value, std::string_view section,
                                               std::span<const Field<Record>> fields) {
  if (const auto* table = value.as_table()) return read_keyed(*table, fields);
  if (const auto* array = value.as_array()) return read_positional(*array, fields, section);
  // Date and time values are taken as an empty section and give the default record instead of an
  // error.
  if (value.is_date() || value.is_time() || value.is_date_time()) return Record{};
  return tl::unexpected("invalid type for `" + std::string(section) + "`: expected a table");
}

}  // namespace

tl::expected<ExecutionConfig, std::string> execution_config_from_toml_value(
    const toml::node& value) {
  return read_section<ExecutionConfig>(value, "execution", kExecutionFields);
}

tl::expected<PythonConfig, std::string> python_config_from_toml_value(const toml::node& value) {
  return read_section<PythonConfig>(value, "python", kPythonFields);
}

tl::expected<ReportingConfig, std::string> reporting_config_from_toml_value(
    const toml::node& value) {
  return read_section<ReportingConfig>(value, "reporting", kReportingFields);
}

tl::expected<QuarnConfig, std::string> quarn_config_from_toml_value(const toml::table& root) {
  // Only execution is required; a missing reporting or python section stays empty rather than
  // defaulted.
  const toml::node* execution_value = root.get("execution");
  if (!execution_value) return tl::unexpected(std::string("missing field `execution`"));
  QuarnConfig config;
  // Sections are read in the order execution, reporting, python, so an error in an earlier one is
  // the one reported.
  auto execution = execution_config_from_toml_value(*execution_value);
  if (!execution) return tl::unexpected(execution.error());
  config.execution = std::move(*execution);
  if (const toml::node* value = root.get("reporting")) {
    auto reporting = reporting_config_from_toml_value(*value);
    if (!reporting) return tl::unexpected(reporting.error());
    config.reporting = std::move(*reporting);
  }
  if (const toml::node* value = root.get("python")) {
    auto python = python_config_from_toml_value(*value);
    if (!python) return tl::unexpected(python.error());
    config.python = std::move(*python);
  }
  return config;
}

}  // namespace qlx

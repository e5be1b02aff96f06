// Filling the configuration records from a parsed TOML document: each section by key, or by
// position when it is written as an array.
#pragma once

#include <string>

#include <toml++/toml.h>
#include <tl/expected.hpp>

#include "config/config.h"

namespace qlx {

/// The configuration held by a document's root table. `execution` is required; `reporting` and
/// `python` are optional; keys the schema does not name are ignored. The first misfit fails
/// the whole document and no partial record is returned.
tl::expected<QuarnConfig, std::string> quarn_config_from_toml_value(const toml::table& root);

/// The `execution` section from its value: a table is read by key, an array by position
/// (at least 5 elements), a date-time as an empty table; any other kind fails.
tl::expected<ExecutionConfig, std::string> execution_config_from_toml_value(
    const toml::node& value);

/// The `python` section from its value: a table is read by key, an array by position
/// (at least 6 elements), a date-time as an empty table; any other kind fails.
tl::expected<PythonConfig, std::string> python_config_from_toml_value(const toml::node& value);

/// The `reporting` section from its value: a table is read by key, an array by position
/// (any length), a date-time as an empty table; any other kind fails.
tl::expected<ReportingConfig, std::string> reporting_config_from_toml_value(
    const toml::node& value);

}  // namespace qlx

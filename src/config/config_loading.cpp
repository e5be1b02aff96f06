// Finding the configuration file among its candidates, reading and parsing it, and the
// built-in defaults that replace a file that is missing or cannot be used.
#include "config/config_loading.h"

#include <string_view>

#include <toml++/toml.h>

#include "config/config_from_toml.h"
#include "config/toml_key_depth.h"
#include "platform/files.h"
#include "platform/processor_count.h"

namespace qlx {
namespace {

constexpr std::string_view kCandidates[] = {"quarn_config.toml", "../quarn_config.toml",
                                            "./pyproject.toml"};

tl::expected<QuarnConfig, std::string> read_config(const std::string& path) {
  auto text = read_file_text(path);
  if (!text) return tl::unexpected(text.error());
  if (!toml_key_depth_is_bounded(*text)) {
    return tl::unexpected(std::string("keys nested deeper than the reader can take"));
  }
  // The TOML reader itself skips one leading byte-order mark; a second one fails to parse.
  toml::table root;
  try {
    root = toml::parse(*text);
  } catch (const toml::parse_error& error) {
    return tl::unexpected(std::string(error.description()));
  }
  return quarn_config_from_toml_value(root);
}

}  // namespace

QuarnConfig load_project_config() {
  for (const auto candidate : kCandidates) {
    if (path_exists(candidate)) return load_config(std::string(candidate));
  }
  return quarn_config_default();
}

QuarnConfig load_config(const std::string& path) {
  auto config = read_config(path);
  if (!config) return quarn_config_default();
  return std::move(*config);
}

QuarnConfig quarn_config_default() {
  QuarnConfig config;
  config.execution.max_workers = logical_processor_count();
  config.execution.cache_dir = ".quarncache";
  config.reporting = ReportingConfig{};
  return config;
}

PythonConfig python_config_or_default(const QuarnConfig& config) {
  return config.python.value_or(PythonConfig{});
}

}  // namespace qlx

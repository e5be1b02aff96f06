// Finding the configuration file among its candidates (one in the folder above only when it
// belongs to the user or to root), reading and parsing it, and the built-in defaults that
// replace a file that is missing or cannot be used.
#include "config/config_loading.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include <toml++/toml.h>

#include "config/config_from_toml.h"
#include "config/toml_key_depth.h"
#include "platform/file_owner.h"
#include "platform/files.h"
#include "platform/processor_count.h"
#include "platform/regular_file.h"
#include "platform/users.h"

namespace qlx {
namespace {

constexpr std::string_view kCandidates[] = {"quarn_config.toml", "../quarn_config.toml",
                                            "./pyproject.toml"};
// The candidate in the folder above the working directory, which may be shared (/tmp).
constexpr std::string_view kParentCandidate = kCandidates[1];

tl::expected<QuarnConfig, std::string> parse_config(
    const tl::expected<std::string, std::string>& text) {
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

// The configuration in `text`, or the built-in defaults on any problem.
QuarnConfig config_from_text(const tl::expected<std::string, std::string>& text) {
  auto config = parse_config(text);
  if (!config) return quarn_config_default();
  return std::move(*config);
}

// One line on standard error, the first time in the process that a file is passed over.
void report_foreign_config(std::uint32_t owner) {
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) return;
  const auto folder = current_folder();
  const std::string file = folder ? (folder->parent_path() / "quarn_config.toml").native()
                                  : std::string(kParentCandidate);
  const std::string name = user_name(owner).value_or(std::to_string(owner));
  std::fprintf(stderr, "Ignoring %s: owned by user %s, not by you or root\n", file.c_str(),
               name.c_str());
}

// Whether a file of the user `owner` may name the programs that qlx runs: the user's own or
// root's.
bool is_trusted_owner(std::uint32_t owner) {
  return owner == effective_user_id() || owner == kRootUserId;
}

// Anyone who may write the folder above may have put a configuration there, and it names the
// program that every child runs: only one of the user's own or of root's is read, through an
// entry (a link) of the user's own or of root's. Nothing when the candidate does not exist or
// either belongs to another user.
std::optional<QuarnConfig> load_parent_config() {
  const std::string path(kParentCandidate);
  // The owner of what is read is that of the open file itself: nothing can be swapped in
  // between. What cannot be opened as a regular file is never read; its owner is that of the
  // entry at the path.
  auto file = open_regular_file(path);
  const auto owner = file ? file_owner(*file) : file_owner(path);
  // Another user's link may lead to any file of root's: the entry itself must be trusted too.
  const auto link_owner = entry_owner(path);
  if (!owner || !link_owner) return std::nullopt;
  for (const auto id : {*link_owner, *owner}) {
    if (!is_trusted_owner(id)) {
      report_foreign_config(id);
      return std::nullopt;
    }
  }
  if (!file) return quarn_config_default();
  return config_from_text(read_file_text(*file));
}

}  // namespace

QuarnConfig load_project_config() {
  for (const auto candidate : kCandidates) {
    if (candidate == kParentCandidate) {
      if (auto config = load_parent_config()) return std::move(*config);
      continue;
    }
    if (path_exists(candidate)) return load_config(std::string(candidate));
  }
  return quarn_config_default();
}

QuarnConfig load_config(const std::string& path) {
  return config_from_text(read_file_text(path));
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

// Test-directory discovery: a depth-limited walk of the project root that keeps the folders
// directly holding an entry named like a test file, leaving out ignored components.
#include "env/test_dir_discovery.h"

#include <algorithm>
#include <string_view>

#include "engine/test_file_name.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace qlx {
namespace fs = std::filesystem;
namespace {

// Folders of tools, environments and caches; an entry starting with "*" matches a component
// ending with the rest of it.
constexpr std::string_view kIgnored[] = {
    ".git",        ".venv",
    "venv",        "env",
    "__pycache__", ".pytest_cache",
    ".mypy_cache", "node_modules",
    ".tox",        ".eggs",
    "*.egg-info",  ".coverage",
    ".hypothesis", ".quarnelox_cache",
};

bool is_ignored_component(std::string_view component) {
  for (const auto entry : kIgnored) {
    if (entry.starts_with('*') ? component.ends_with(entry.substr(1)) : component == entry) {
      return true;
    }
  }
  return false;
}

// Every component counts, those of the root itself included.
bool has_ignored_component(const fs::path& path) {
  return std::any_of(path.begin(), path.end(), [](const fs::path& component) {
    return is_ignored_component(path_to_text(component));
  });
}

bool has_ignored_name(const fs::path& path) {
  return is_ignored_component(path_to_text(path.filename()));
}

// The entry's name as a test-file candidate: a path without a name, or a name that is not
// valid UTF-8, never counts.
bool has_test_file_name(const fs::path& path) {
  const auto name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return false;
  return is_valid_utf8(name) && is_test_file_name(name);
}

}  // namespace

std::vector<fs::path> discover_test_dirs(const fs::path& root, std::size_t max_depth) {
  // The empty path stands for the working directory, as it does for the root walk.
  const fs::path start = root.empty() ? fs::path(".") : root;
  std::vector<fs::path> found;
  if (has_ignored_component(start)) return found;
  // Below the root the walk never goes into an ignored folder, so an entry's own name is the
  // one component left to check.
  const auto visit = [&](const WalkEntry& entry) {
    if (has_ignored_name(entry.path) || !has_test_file_name(entry.path)) return;
    if (!entry.path.has_parent_path()) return;
    auto parent = entry.path.parent_path();
    if (std::find(found.begin(), found.end(), parent) == found.end()) {
      found.push_back(std::move(parent));
    }
  };
  walk_tree(start, max_depth, visit,
            [](const WalkEntry& folder) { return !has_ignored_name(folder.path); });
  // path's ordering compares component by component, each by its bytes.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace qlx

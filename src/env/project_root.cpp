// The root walk: climbing from the start folder until a folder holds a project marker.
#include "env/project_root.h"

#include "platform/files.h"
#include "platform/text.h"

namespace qlx {
namespace fs = std::filesystem;
namespace {

bool holds_marker(const fs::path& folder) {
  return qlx::is_directory(join_path(folder, "backend")) ||
         qlx::is_regular_file(join_path(folder, "pytest.ini")) ||
         qlx::is_regular_file(join_path(folder, "pyproject.toml"));
}

}  // namespace

fs::path start_folder(const std::optional<std::string>& project_path) {
  if (project_path) return fs::path(*project_path);
  return current_folder().value_or(fs::path("."));
}

std::optional<fs::path> parent_folder(const fs::path& path) {
  fs::path folder = path;
  // "a/b/" names the folder "a/b"; its parent is "a".
  if (folder.has_relative_path() && !folder.has_filename()) folder = folder.parent_path();
  if (!folder.has_relative_path()) return std::nullopt;
  return folder.parent_path();
}

fs::path find_project_root(const fs::path& start) {
  fs::path current = start;
  for (;;) {
    if (holds_marker(current)) return current;
    auto parent = parent_folder(current);
    if (!parent) return start;
    current = std::move(*parent);
  }
}

}  // namespace qlx

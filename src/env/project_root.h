// The start folder of environment detection and the walk up from it to the project root.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qlx {

/// The configured `project_path`, unchanged, when there is one; else the process's working
/// directory, or "." when that cannot be obtained.
std::filesystem::path start_folder(const std::optional<std::string>& project_path);

/// The path without its last component; none for the empty path and for a root ("/"). A
/// relative path of one component has the empty path, standing for the working directory.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path);

/// The nearest folder from `start` upwards that holds a "backend" folder, a "pytest.ini" file
/// or a "pyproject.toml" file (tested in that order, links followed, errors as false); `start`
/// itself when none does. A relative start climbs only through its own components.
std::filesystem::path find_project_root(const std::filesystem::path& start);

}  // namespace qlx

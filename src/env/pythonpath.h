// PYTHONPATH assembly for the Python children: configured entry, project folders, filtering.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qlx {

/// The configured entry (one entry, unchanged), then "root/backend" and "root/backend/src"
/// when "backend" is a folder, else the root and "root/src"; each "src" only when it is a
/// folder. Blank entries and exact repeats of an earlier entry are dropped, and the rest are
/// joined with the platform's list separator. None when no entry survives.
std::optional<std::string> assemble_pythonpath(const std::optional<std::string>& configured,
                                               const std::filesystem::path& root);

}  // namespace qlx

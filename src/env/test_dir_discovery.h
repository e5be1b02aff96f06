// Discovery of the folders that hold test files, when no test path is named.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace qlx {

/// Every folder down to `max_depth` levels below `root` that directly holds an entry named like
/// a test file, skipping ignored components; sorted component by component. Never fails.
std::vector<std::filesystem::path> discover_test_dirs(const std::filesystem::path& root,
                                                      std::size_t max_depth);

}  // namespace qlx

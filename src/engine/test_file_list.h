// The test files under a run's test paths and the collection hash over their contents.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qlx {

/// The test files under the test paths, in walk order, repeats kept: a path naming a file
/// is taken whatever its name; a folder is walked 10 levels deep without following links.
std::vector<std::filesystem::path> list_test_files(const std::vector<std::string>& test_paths,
                                                   const std::filesystem::path& root);

/// The collection hash: SipHash-1-3 over each readable file's SHA-256 text and 0xFF, then the
/// fingerprint and 0xFF, in lowercase hexadecimal without leading zeros.
std::string test_files_fingerprint(const std::vector<std::filesystem::path>& files,
                                   const std::string& fingerprint);

}  // namespace qlx

// The test files under a run's test paths and the collection hash over the test paths, the
// files' paths and their contents.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_identity.h"

namespace qlx {

/// The test files under the test paths, in walk order, repeats kept: a path naming a file
/// is taken whatever its name; a folder is walked 10 levels deep without following links.
std::vector<std::filesystem::path> list_test_files(const std::vector<std::string>& test_paths,
                                                   const std::filesystem::path& root);

/// The collection hash: SipHash-1-3 over the form of the stored collections and 0xFF; each
/// test path's text and 0xFF; then, per listed file, its path as text and 0xFF, followed by its
/// SHA-256 text and 0xFF when it is readable; then the fingerprint and 0xFF. In lowercase
/// hexadecimal without leading zeros. When `hashed` is given, it receives beside the hash what
/// each listed file was as it was read, in order.
std::string test_files_fingerprint(const std::vector<std::string>& test_paths,
                                   const std::vector<std::filesystem::path>& files,
                                   const std::string& fingerprint,
                                   std::vector<std::optional<FileIdentity>>* hashed = nullptr);

}  // namespace qlx

// Listing test files by walking the test paths, and hashing the paths and the files.
#include "engine/test_file_list.h"

#include <charconv>
#include <string_view>

#include "engine/test_file_name.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/siphash.h"
#include "platform/text.h"
#include "platform/walk.h"

namespace qlx {
namespace {

constexpr std::size_t kWalkDepth = 10;

// Opens the hashed stream and names the form of the collections this build stores; a new value
// whenever a collector starts to find or name tests differently makes every collection stored
// by an older build miss once.
constexpr std::string_view kCollectionForm = "collection form 2";

std::string lowercase_hex(std::uint64_t value) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  return std::string(digits, end);
}

// The file's SHA-256, what was read being added to `hashed` when it is given.
std::optional<std::string> hashed_file_digest(const std::filesystem::path& file,
                                              std::vector<std::optional<FileIdentity>>* hashed) {
  auto digest = file_sha256_with_identity(file);
  if (hashed) hashed->push_back(digest.identity);
  return std::move(digest.sha256);
}

}  // namespace

std::vector<std::filesystem::path> list_test_files(const std::vector<std::string>& test_paths,
                                                   const std::filesystem::path& root) {
  std::vector<std::filesystem::path> files;
  for (const auto& test_path : test_paths) {
    const auto start = join_path(root, std::filesystem::path(test_path));
    if (qlx::is_regular_file(start)) {
      files.push_back(start);
      continue;
    }
    walk_tree(start, kWalkDepth, [&](const WalkEntry& entry) {
      if (entry.depth == 0 || !entry.is_regular_file) return;
      if (is_test_file_name(path_to_text(entry.path.filename()))) files.push_back(entry.path);
    });
  }
  return files;
}

std::string test_files_fingerprint(const std::vector<std::string>& test_paths,
                                   const std::vector<std::filesystem::path>& files,
                                   const std::string& fingerprint,
                                   std::vector<std::optional<FileIdentity>>* hashed) {
  std::string stream(kCollectionForm);
  stream += '\xff';
  for (const auto& test_path : test_paths) {
    stream += test_path;
    stream += '\xff';
  }
  for (const auto& file : files) {
    stream += path_to_text(file);
    stream += '\xff';
    if (auto digest = hashed_file_digest(file, hashed)) {
      stream += *digest;
      stream += '\xff';
    }
  }
  stream += fingerprint;
  stream += '\xff';
  return lowercase_hex(siphash13(stream));
}

}  // namespace qlx

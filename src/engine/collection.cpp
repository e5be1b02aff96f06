// Collection: the test files' hash, the cache lookup, a collector child on a miss, the store.
#include "engine/collection.h"

#include "engine/collection_cache.h"
#include "engine/collectors.h"
#include "platform/file_identity.h"
#include "platform/text.h"

namespace qlx {
namespace {

// True when every listed file is still what it was as it was read for the hash.
bool are_hashed_files(const std::vector<std::filesystem::path>& files,
                      const std::vector<std::optional<FileIdentity>>& hashed) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (file_identity(files[i]) != hashed[i]) return false;
  }
  return true;
}

}  // namespace

tl::expected<std::vector<Json>, std::string> collect_tests(
    const std::vector<std::string>& test_paths, const RunEnv& env) {
  const auto cache_folder = join_path(env.root, ".quarnelox_cache");
  const auto files = list_test_files(test_paths, env.root);
  std::vector<std::optional<FileIdentity>> hashed;
  const std::string hash = test_files_fingerprint(test_paths, files, env.fingerprint, &hashed);
  auto cached = read_collection_cache(cache_folder, hash);
  if (!cached) return tl::unexpected(std::move(cached.error()));
  if (*cached) return std::move(**cached);
  auto items =
      env.compat ? collect_with_pytest(test_paths, env) : collect_with_companion(test_paths, env);
  // A listed file written or replaced since it was hashed may have been collected with its new
  // content: that collection is returned but not stored under the hash of the old one.
  if (items && are_hashed_files(files, hashed)) store_collection_cache(cache_folder, *items, hash);
  return items;
}

}  // namespace qlx

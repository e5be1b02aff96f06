// Collection: the test files' hash, the cache lookup, a collector child on a miss, the store.
#include "engine/collection.h"

#include "engine/collection_cache.h"
#include "engine/collectors.h"
#include "platform/text.h"

namespace qlx {

tl::expected<std::vector<Json>, std::string> collect_tests(
    const std::vector<std::string>& test_paths, const RunEnv& env) {
  const auto cache_folder = join_path(env.root, ".quarnelox_cache");
  const std::string hash =
      test_files_fingerprint(test_paths, list_test_files(test_paths, env.root), env.fingerprint);
  auto cached = read_collection_cache(cache_folder, hash);
  if (!cached) return tl::unexpected(std::move(cached.error()));
  if (*cached) return std::move(**cached);
  auto items =
      env.compat ? collect_with_pytest(test_paths, env) : collect_with_companion(test_paths, env);
  if (items) store_collection_cache(cache_folder, *items, hash);
  return items;
}

}  // namespace qlx

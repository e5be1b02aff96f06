// Reading and writing the two collection-cache files under the cache folder's lock.
#include "engine/collection_cache.h"

#include <chrono>

#include "engine/collected_items.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/text.h"

namespace qlx {
namespace {

namespace fs = std::filesystem;

// Long enough for another process to write a large collection; past it we miss or skip.
constexpr std::chrono::milliseconds kLockPatience{10000};

fs::path lock_path(const fs::path& folder) {
  return join_path(folder, "collection.lock");
}
fs::path items_path(const fs::path& folder) {
  return join_path(folder, "collected_tests.json");
}
fs::path hash_path(const fs::path& folder) {
  return join_path(folder, "files_hash.txt");
}

// Writes {"items":[...]} by hand from the compact form of each item, the shape items_of_document
// reads back; no items give {"items":[]}.
std::string collection_text(const std::vector<Json>& items) {
  std::string text = R"({"items":[)";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ',';
    text += json_compact(items[i]);
  }
  text += "]}";
  return text;
}

}  // namespace

tl::expected<std::optional<std::vector<Json>>, std::string> read_collection_cache(
    const fs::path& cache_folder, const std::string& hash) {
  tl::expected<std::string, std::string> items_text, hash_text;
  {
    // Readers share the lock among themselves but wait out a store's exclusive one; the braces
    // release it once both files are read, before any parsing.
    const auto lock = lock_file(lock_path(cache_folder), LockMode::Shared, kLockPatience);
    // A lock that cannot be had counts as a miss; only a lock file that cannot be opened lets the
    // pair be read unlocked.
    if (!lock && lock.error().failure != LockFailure::CannotOpen) return std::nullopt;
    items_text = read_file_text(items_path(cache_folder));
    hash_text = read_file_text(hash_path(cache_folder));
  }
  // Any read failure or a different trimmed hash is a miss rather than an error.
  if (!items_text || !hash_text || trim(*hash_text) != hash) return std::nullopt;
  auto document = parse_json(*items_text);
  if (!document) return tl::unexpected("Invalid cache: " + document.error());
  return items_of_document(std::move(*document));
}

void store_collection_cache(const fs::path& cache_folder, const std::vector<Json>& items,
                            const std::string& hash) {
  (void)create_folders(cache_folder);
  // Without the exclusive lock within kLockPatience nothing is stored and the old pair stays.
  const auto lock = lock_file(lock_path(cache_folder), LockMode::Exclusive, kLockPatience);
  if (!lock) return;
  const auto hash_file = hash_path(cache_folder);
  (void)remove_file(hash_file);
  if (path_exists(hash_file)) return;
  // When the items cannot be written the hash stays removed, so the next read misses.
  if (!write_file_atomic(items_path(cache_folder), collection_text(items))) return;
  (void)write_file_atomic(hash_file, hash);
}

}  // namespace qlx

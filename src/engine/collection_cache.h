// The collection cache: `collected_tests.json` ({"items":[...]}) and `files_hash.txt` (the
// collection hash it was made for), kept a matching pair under a lock in the cache folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "platform/json.h"

namespace qlx {

/// The stored collection when the trimmed `files_hash.txt` equals `hash`; nothing on a miss
/// (a file missing, unreadable or not UTF-8, another hash, or a lock file that opens but
/// whose lock is not to be had); the error "Invalid cache: {}" when the hash matches but
/// `collected_tests.json` is not JSON. When the lock file cannot be opened or created (a
/// cache that this user may read but not write), the pair is read without the lock.
tl::expected<std::optional<std::vector<Json>>, std::string> read_collection_cache(
    const std::filesystem::path& cache_folder, const std::string& hash);

/// Stores `items` and `hash`, creating the folder. Whatever fails, and wherever the process
/// stops, the hash file never ends up beside a collection made for another hash: it is
/// removed first and written last, each file is renamed into place whole, and writers and
/// readers of the pair take turns. Failures are ignored.
void store_collection_cache(const std::filesystem::path& cache_folder,
                            const std::vector<Json>& items, const std::string& hash);

}  // namespace qlx

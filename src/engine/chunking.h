// Cutting a collection into the consecutive chunks that the worker threads run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/json.h"

namespace qlx {

/// The chunk size for `items` tests on `workers` workers: n / min(n, W), at least 1
/// (W = 0 counts as 1).
std::size_t chunk_size(std::size_t items, std::uint64_t workers);

/// `items` in order, moved into consecutive chunks of `size` (at least 1) items, the last one
/// holding the rest.
std::vector<std::vector<Json>> split_into_chunks(std::vector<Json> items, std::size_t size);

}  // namespace qlx

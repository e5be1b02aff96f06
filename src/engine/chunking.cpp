// Chunk sizes and chunks.
#include "engine/chunking.h"

#include <algorithm>
#include <iterator>

namespace qlx {

// The thread count is the item count capped by the workers, with W = 0 raised to 1; 10 items on 4
// workers give threads 4 and size 10 / 4 = 2, so five chunks; 0 items give threads 0 and size 1.
std::size_t chunk_size(std::size_t items, std::uint64_t workers) {
  const std::uint64_t threads = std::min<std::uint64_t>(items, std::max<std::uint64_t>(workers, 1));
  if (threads == 0) return 1;
  return std::max<std::size_t>(items / threads, 1);
}

std::vector<std::vector<Json>> split_into_chunks(std::vector<Json> items, std::size_t size) {
  std::vector<std::vector<Json>> chunks;
  // `size` must be at least 1 or `begin` never advances; 5 items cut by 2 give chunks of 2, 2 and
  // 1.
  for (std::size_t begin = 0; begin < items.size(); begin += size) {
    const std::size_t end = std::min(items.size(), begin + size);
    chunks.emplace_back(std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(begin)),
                        std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(end)));
  }
  return chunks;
}

}  // namespace qlx

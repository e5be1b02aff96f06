// Stable ordering of result entries by path components and test name.
#include "report/result_order.h"

#include <algorithm>
#include <numeric>

#include "report/path_components.h"

namespace qlx {
namespace {

bool before(const PathKey& a_path, const std::string& a_name, const PathKey& b_path,
            const std::string& b_name) {
  const auto by_path = compare_path_keys(a_path, b_path);
  if (by_path != std::strong_ordering::equal) return by_path == std::strong_ordering::less;
  return a_name < b_name;
}

}  // namespace

void sort_results(std::vector<ResultEntry>& entries) {
  if (entries.size() < 2) return;
  // Each path is split once; the entries stay in place, and so do the texts the keys point
  // into, while their positions are sorted.
  std::vector<PathKey> keys;
  keys.reserve(entries.size());
  for (const auto& entry : entries) keys.push_back(path_key(entry.path));
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return before(keys[a], entries[a].result.name, keys[b], entries[b].result.name);
  });
  keys.clear();
  std::vector<ResultEntry> sorted;
  sorted.reserve(entries.size());
  for (const std::size_t i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

}  // namespace qlx

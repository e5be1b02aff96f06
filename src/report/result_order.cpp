// Stable ordering of result entries by path components and test name.
#include "report/result_order.h"

#include <algorithm>

#include "report/path_components.h"

namespace qlx {

bool result_before(const ResultEntry& a, const ResultEntry& b) {
  const auto by_path = compare_paths(a.path, b.path);
  if (by_path != std::strong_ordering::equal) return by_path == std::strong_ordering::less;
  return a.result.name < b.result.name;
}

void sort_results(std::vector<ResultEntry>& entries) {
  if (entries.size() < 2) return;
  std::stable_sort(entries.begin(), entries.end(), result_before);
}

}  // namespace qlx

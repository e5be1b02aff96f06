// The order of results in the run document: by test file path, then by test name.
#pragma once

#include <vector>

#include "engine/test_result.h"

namespace qlx {

/// True when `a` sorts before `b`: paths compared component by component (`compare_paths`),
/// then names by their bytes.
bool result_before(const ResultEntry& a, const ResultEntry& b);

/// Orders `entries` in place by `result_before`, keeping the arrival order of equal entries.
void sort_results(std::vector<ResultEntry>& entries);

}  // namespace qlx

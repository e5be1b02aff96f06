// The order of results in the run document: by test file path, then by test name.
#pragma once

#include <vector>

#include "engine/test_result.h"

namespace qlx {

/// Orders `entries` in place by path, component by component (`compare_paths`), then by test
/// name as bytes, keeping the arrival order of equal entries.
void sort_results(std::vector<ResultEntry>& entries);

}  // namespace qlx

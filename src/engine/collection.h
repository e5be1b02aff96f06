// Collecting the tests under the test paths, behind the collection cache.
#pragma once

#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "engine/test_file_list.h"
#include "env/run_env.h"
#include "platform/json.h"

namespace qlx {

/// The collected items (JSON values, normally objects with `path` and `qualname`) from the
/// cache when its hash matches, else from a collector child; or one error text. A child's
/// collection is stored only when every listed test file is still, once the child has ended,
/// the one that was read for the hash.
tl::expected<std::vector<Json>, std::string> collect_tests(
    const std::vector<std::string>& test_paths, const RunEnv& env);

}  // namespace qlx

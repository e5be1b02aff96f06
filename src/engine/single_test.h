// Running one collected test in its own Python child, behind the pass cache.
#pragma once

#include <string>

#include "engine/pass_cache.h"
#include "engine/test_result.h"
#include "env/run_env.h"

namespace qlx {

/// Runs the test `qualname` of the file `path` (as collected) through the companion, or
/// through pytest when `env.compat`; a pass-cache hit answers without a child, and a pass is
/// recorded in the cache. The test file's digest for the key comes from `digests` (read and
/// kept there when it is not yet known). Never fails: every problem becomes part of the result.
TestResult run_single_test(const RunEnv& env, const std::string& path, const std::string& qualname,
                           TestFileDigests& digests);

}  // namespace qlx

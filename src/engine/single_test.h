// Running one collected test in its own Python child, behind the pass cache.
#pragma once

#include <string>

#include "engine/pass_cache.h"
#include "engine/test_result.h"
#include "env/run_env.h"

namespace qlx {

/// Runs the test `qualname` of the file `path` (as collected) through the companion, or
/// through pytest when `env.compat`; a pass-cache hit answers without a child. A pass is
/// recorded in the cache only when the test file is still, once the child has ended, the one
/// whose digest made the key; otherwise it is reported as it came. The digest comes from
/// `digests` while the file is the one it was taken from, else it is read and kept there.
/// Never fails: every problem becomes part of the result.
TestResult run_single_test(const RunEnv& env, const std::string& path, const std::string& qualname,
                           TestFileDigests& digests);

}  // namespace qlx

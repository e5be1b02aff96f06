// One whole run: collect, execute, report, write the failure report, decide the exit status.
#pragma once

#include <string>
#include <vector>

#include "cli/output_options.h"
#include "env/run_env.h"

namespace qlx {

/// Runs the tests under `test_paths`. Outside watch mode it ends the process with status 2
/// after a collection error, and with status 1 after a run that collected tests and had a
/// failure or a finish error; otherwise returns.
void run_tests(const std::vector<std::string>& test_paths, bool watch, const RunEnv& env,
               const OutputOptions& options);

}  // namespace qlx

// The two collector children: pytest's collect-only run and the companion's `collect`.
#pragma once

#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "env/run_env.h"
#include "platform/json.h"

namespace qlx {

/// Items from pytest's collect-only run over the test paths; exit status 5 (no test collected)
/// gives none. Errors "Failed to run pytest collect: {}", "Pytest collect failed: {}" (the
/// whole standard error) on another status than 0 or 5, and "Pytest collect reported tests but
/// printed no node id[; stdout: {}]" on status 0 without a node-id line.
tl::expected<std::vector<Json>, std::string> collect_with_pytest(
    const std::vector<std::string>& test_paths, const RunEnv& env);

/// Items from the companion's answer file, which is deleted after reading; errors "Failed to
/// run collector: {}", "Collector failed[; stderr: {}|; stdout: {}]", "collector did not
/// produce out-json file: {}" and "Failed to parse collector out-json: {}", checked in that order.
tl::expected<std::vector<Json>, std::string> collect_with_companion(
    const std::vector<std::string>& test_paths, const RunEnv& env);

}  // namespace qlx

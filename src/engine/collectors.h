// The two collector children: pytest's collect-only run and the companion's `collect`.
#pragma once

#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "env/run_env.h"
#include "platform/json.h"

namespace qlx {

/// Items from `python -m pytest --collect-only -q <test paths>`; errors "Failed to run pytest
/// collect: {}" and "Pytest collect failed: {}" (the whole standard error).
tl::expected<std::vector<Json>, std::string> collect_with_pytest(
    const std::vector<std::string>& test_paths, const RunEnv& env);

/// Items from the companion's answer file, which is deleted after reading; errors "Failed to
/// run collector: {}", "Collector failed[; stderr: {}|; stdout: {}]", "collector did not
/// produce out-json file: {}" and "Failed to parse collector out-json: {}", checked in that order.
tl::expected<std::vector<Json>, std::string> collect_with_companion(
    const std::vector<std::string>& test_paths, const RunEnv& env);

}  // namespace qlx

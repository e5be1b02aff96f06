// Turning a finished test child (pytest or the companion runner) into the test's outcome.
#pragma once

#include <cstdint>
#include <string>

#include <tl/expected.hpp>

#include "engine/test_result.h"
#include "platform/process.h"

namespace qlx {

/// A pytest run: passed on exit code 0 with no error; otherwise the error is the decoded
/// standard error when not blank, else the decoded standard output when not blank, else
/// "pytest failed", used whole. The duration is `elapsed_ms`.
TestResult judge_pytest_run(const CapturedChild& child, const std::string& name,
                            std::uint64_t elapsed_ms);

/// A companion run. The answer is the trimmed answer-file text when it is one JSON document,
/// else the trimmed decoded standard output when that is one. With an answer: passed only when
/// it is an object whose `passed` is true, `duration_ms` when a non-negative 64-bit integer
/// (else `elapsed_ms`), `error` when a text. Without one the exit code decides, and a failure
/// carries the whole decoded standard error, even when empty.
TestResult judge_companion_run(const tl::expected<std::string, std::string>& answer_file,
                               const CapturedChild& child, const std::string& name,
                               std::uint64_t elapsed_ms);

}  // namespace qlx

// Judging a finished test child: the answer file (read as text), the captured streams and the
// exit code of the companion runner or of pytest always give a well-formed outcome.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/test_child_judgement.h"
#include "fuzz_check.h"
#include "platform/text.h"

namespace {

void check_common(const qlx::TestResult& result, const std::string& name) {
  fuzz_require(result.name == name, "the name is the one passed in");
  fuzz_require(!result.cached, "a child's outcome is never a cached one");
  fuzz_require(!result.error || qlx::is_valid_utf8(*result.error), "the error is UTF-8 text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  qlx::CapturedChild child;
  child.exit_code = input.ConsumeIntegralInRange<int>(0, 255);
  const std::uint64_t elapsed = input.ConsumeIntegral<std::uint64_t>();
  const bool answer_written = input.ConsumeBool();
  std::string answer_bytes = input.ConsumeRandomLengthString(size);
  child.out = input.ConsumeRandomLengthString(size);
  child.err = input.ConsumeRemainingBytesAsString();
  const std::string name = "test_fuzzed";

  // The answer file is read as UTF-8 text; anything else is a failed read.
  tl::expected<std::string, std::string> answer_file = tl::unexpected(std::string("missing"));
  if (answer_written && qlx::is_valid_utf8(answer_bytes)) answer_file = std::move(answer_bytes);

  const auto companion = qlx::judge_companion_run(answer_file, child, name, elapsed);
  check_common(companion, name);

  const auto pytest = qlx::judge_pytest_run(child, name, elapsed);
  check_common(pytest, name);
  fuzz_require(pytest.passed == (child.exit_code == 0), "pytest runs are judged by exit code");
  fuzz_require(pytest.duration_ms == elapsed, "pytest runs take the measured time");
  fuzz_require(pytest.passed ? !pytest.error : pytest.error && !qlx::is_blank(*pytest.error),
               "a failed pytest run has a text that is not blank");
  return 0;
}

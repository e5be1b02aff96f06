// The PASS and FAIL lines: any path, name and error give one UTF-8 line whose reason is the
// error's first line cut to 240 bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_check.h"
#include "platform/text.h"
#include "report/console_reporter.h"
#include "report/path_components.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  qlx::TestResult result;
  result.passed = input.ConsumeBool();
  result.duration_ms = input.ConsumeIntegral<std::uint64_t>();
  const bool has_error = input.ConsumeBool();
  // A path may hold any bytes; names and errors are always decoded text.
  const std::filesystem::path path = input.ConsumeRandomLengthString(size);
  result.name = qlx::utf8_lossy(input.ConsumeRandomLengthString(size));
  if (has_error) result.error = qlx::utf8_lossy(input.ConsumeRemainingBytesAsString());

  const std::string line = qlx::format_result_line(path, result);
  fuzz_require(qlx::is_valid_utf8(line), "the line is UTF-8");
  const std::string head = std::string(result.passed ? "PASS " : "FAIL ") +
                           qlx::file_name_or_unknown(path) + " :: " + result.name + " (" +
                           std::to_string(result.duration_ms) + "ms)";
  fuzz_require(line.starts_with(head), "the line opens with the outcome, file, name and time");
  if (result.passed) {
    fuzz_require(line.size() == head.size(), "a passing line ends with its duration");
  } else {
    const std::string reason = line.substr(head.size());
    fuzz_require(reason.starts_with(" "), "the reason follows one space");
    fuzz_require(reason.size() <= 1 + 240 + 3, "the reason is cut to 240 bytes");
    fuzz_require(reason.find('\n') == std::string::npos, "the reason is one line");
  }
  return 0;
}

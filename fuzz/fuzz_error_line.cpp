// The failure report's line number and source context: any error text gives a number, and any
// number gives at most eleven numbered lines of the file, the named one marked.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/failure_report.h"
#include "fuzz_check.h"
#include "platform/text.h"

namespace {

void check_context(const std::vector<std::string>& lines, std::uint64_t line) {
  const auto context = qlx::build_context_lines(lines, line);
  fuzz_require(context.size() <= 11, "at most eleven lines of context");
  std::size_t marked = 0;
  for (const auto& text : context) {
    fuzz_require(text.starts_with(">>> ") || text.starts_with("    "), "each line has a marker");
    if (text.starts_with(">>> ")) ++marked;
  }
  const bool named_exists = line >= 1 && line <= lines.size();
  fuzz_require(marked == (named_exists ? 1u : 0u), "the named line is marked when it exists");
  if (named_exists) fuzz_require(!context.empty(), "an existing line shows context");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::uint64_t any_line = input.ConsumeIntegral<std::uint64_t>();
  const bool has_error = input.ConsumeBool();
  // Errors reach the report as decoded text; the file's lines are read as text too.
  const std::string error = qlx::utf8_lossy(input.ConsumeRandomLengthString(size));
  const std::string file = qlx::utf8_lossy(input.ConsumeRemainingBytesAsString());
  const auto lines = qlx::split_lines(file);

  const std::uint64_t line =
      qlx::extract_error_line(has_error ? std::optional<std::string>(error) : std::nullopt);
  if (!has_error || error.find("line") == std::string::npos) {
    fuzz_require(line == 0, "no line without the word line");
  }
  check_context(lines, line);
  check_context(lines, any_line);
  return 0;
}

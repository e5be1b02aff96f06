// Judging the exit status, output and answer of a test child.
#include "engine/test_child_judgement.h"

#include <optional>

#include "platform/json.h"
#include "platform/text.h"

namespace qlx {
namespace {

// The answer document that `text` holds once trimmed, if it holds exactly one.
std::optional<Json> answer_in(std::string_view text) {
  // Trimming lets a document followed by a newline or spaces still parse. Any parse failure gives
  // no answer.
  auto document = parse_json(trim(text));
  if (!document) return std::nullopt;
  return std::move(*document);
}

// A non-negative integer that fits in 64 unsigned bits; "-0" counts as 0.
std::optional<std::uint64_t> duration_member(const Json& value) {
  // For example, 12 gives 12 and -0 gives 0, while -5, 1.5 or "12" give nothing.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() == 0) return 0;
  return std::nullopt;
}

// The result starts as a failure with the measured time and no error. A non-object answer such as
// `true` stays that way, and a missing or non-boolean `passed` also leaves it failed.
TestResult judged_answer(const Json& answer, const std::string& name, std::uint64_t elapsed_ms) {
  TestResult result{name, std::nullopt, elapsed_ms, false, false};
  if (!answer.is_object()) return result;
  if (const auto passed = answer.find("passed"); passed != answer.end() && passed->is_boolean()) {
    result.passed = passed->get<bool>();
  }
  if (const auto duration = answer.find("duration_ms"); duration != answer.end()) {
    // A `duration_ms` that is present but invalid falls back to the measured time, the same as an
    // absent one.
    result.duration_ms = duration_member(*duration).value_or(elapsed_ms);
  }
  if (const auto error = answer.find("error"); error != answer.end() && error->is_string()) {
    result.error = error->get<std::string>();
  }
  return result;
}

}  // namespace

// A failure's error is the whole stream, not only its last lines.
TestResult judge_pytest_run(const CapturedChild& child, const std::string& name,
                            std::uint64_t elapsed_ms) {
  TestResult result{name, std::nullopt, elapsed_ms, child.exit_code == 0, false};
  if (result.passed) return result;
  if (std::string err = utf8_lossy(child.err); !is_blank(err)) {
    result.error = std::move(err);
  } else if (std::string out = utf8_lossy(child.out); !is_blank(out)) {
    result.error = std::move(out);
  } else {
    result.error = "pytest failed";
  }
  return result;
}

TestResult judge_companion_run(const tl::expected<std::string, std::string>& answer_file,
                               const CapturedChild& child, const std::string& name,
                               std::uint64_t elapsed_ms) {
  std::optional<Json> answer;
  // For example, an empty answer file with `{"passed":true}` on standard output still gives a
  // pass. A file that could not be read also falls back to the output.
  if (answer_file) answer = answer_in(*answer_file);
  if (!answer) answer = answer_in(utf8_lossy(child.out));
  if (answer) return judged_answer(*answer, name, elapsed_ms);
  // Without a parsable answer the exit code alone decides. A pass carries no error, and a failure
  // takes standard error as it came.
  TestResult result{name, std::nullopt, elapsed_ms, child.exit_code == 0, false};
  if (!result.passed) result.error = utf8_lossy(child.err);
  return result;
}

}  // namespace qlx

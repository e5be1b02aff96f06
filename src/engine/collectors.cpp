// Running a collector child and reading its items or its failure.
#include "engine/collectors.h"

#include "engine/answer_file.h"
#include "engine/collected_items.h"
#include "engine/python_children.h"
#include "platform/files.h"
#include "platform/text.h"

namespace qlx {
namespace {

std::string collector_failure(const CapturedChild& child) {
  const std::string err = utf8_lossy(child.err);
  if (const auto trimmed = trim(err); !trimmed.empty()) {
    return "Collector failed; stderr: " + std::string(trimmed);
  }
  const std::string out = utf8_lossy(child.out);
  if (const auto trimmed = trim(out); !trimmed.empty()) {
    return "Collector failed; stdout: " + std::string(trimmed);
  }
  return "Collector failed";
}

// pytest's exit status for a collection that found no test (all deselected counts too).
constexpr int kPytestNoTestsCollected = 5;

// pytest ends a collection with status 0 only when it collected at least one test, so an
// output without a node id is one that qlx cannot read, never an empty collection.
std::string unread_pytest_collection(const std::string& out) {
  std::string error = "Pytest collect reported tests but printed no node id";
  if (const auto trimmed = trim(out); !trimmed.empty()) {
    error += "; stdout: " + std::string(trimmed);
  }
  return error;
}

}  // namespace

tl::expected<std::vector<Json>, std::string> collect_with_pytest(
    const std::vector<std::string>& test_paths, const RunEnv& env) {
  const auto child = run_captured(pytest_collect_command(env, test_paths));
  if (!child) return tl::unexpected("Failed to run pytest collect: " + child.error());
  if (child->exit_code == kPytestNoTestsCollected) return std::vector<Json>{};
  if (child->exit_code != 0)
    return tl::unexpected("Pytest collect failed: " + utf8_lossy(child->err));
  const std::string out = utf8_lossy(child->out);
  auto items = items_from_pytest_output(out);
  if (items.empty()) return tl::unexpected(unread_pytest_collection(out));
  return items;
}

tl::expected<std::vector<Json>, std::string> collect_with_companion(
    const std::vector<std::string>& test_paths, const RunEnv& env) {
  const auto answer = temp_out_json_path("qlx_collect");
  const auto child = run_captured(companion_collect_command(env, test_paths, answer));
  if (!child) return tl::unexpected("Failed to run collector: " + child.error());
  const auto answer_text = read_file_text(answer);
  (void)remove_file(answer);
  if (child->exit_code != 0) return tl::unexpected(collector_failure(*child));
  if (!answer_text) {
    return tl::unexpected("collector did not produce out-json file: " + answer_text.error());
  }
  auto document = parse_json(trim(*answer_text));
  if (!document) return tl::unexpected("Failed to parse collector out-json: " + document.error());
  return items_of_document(std::move(*document));
}

}  // namespace qlx

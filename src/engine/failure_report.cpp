// The failure report: each failed test with its line number and the source around it.
#include "engine/failure_report.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "platform/files.h"
#include "platform/json.h"
#include "platform/local_time.h"
#include "platform/text.h"

namespace qlx {
namespace {

constexpr const char* kReportName = ".qelox_report.json";

// An optional "+" then one or more decimal digits, and nothing else, fitting in 64 bits.
std::uint64_t parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

std::vector<std::string> file_lines(const std::filesystem::path& path) {
  const auto text = read_file_text(path);
  if (!text) return {};
  return split_lines(*text);
}

}  // namespace

std::filesystem::path write_failure_report(const std::vector<ResultEntry>& results,
                                           const std::filesystem::path& root) {
  Json failures = Json::array();
  std::uint64_t failed_count = 0;
  for (const auto& entry : results) {
    if (entry.result.passed) continue;
    ++failed_count;
    const std::uint64_t line = extract_error_line(entry.result.error);
    Json failure = Json::object();
    failure["context"] = build_context_lines(file_lines(entry.path), line);
    failure["duration_ms"] = entry.result.duration_ms;
    failure["error"] = entry.result.error.value_or("");
    failure["file"] = path_to_text(entry.path);
    failure["line"] = line;
    failure["test"] = entry.result.name;
    failures.push_back(std::move(failure));
  }

  Json report = Json::object();
  report["failed_count"] = failed_count;
  report["failures"] = std::move(failures);
  report["timestamp"] = format_local_time(std::chrono::system_clock::now(), "%Y-%m-%d %H:%M:%S");
  report["total_tests"] = static_cast<std::uint64_t>(results.size());

  const auto path = join_path(root, kReportName);
  // The report is best effort: a failed write leaves no trace but the missing or older file.
  // It goes in beside the old one and is renamed over it, so a link or a pipe planted under the
  // report's name is replaced, never written through. The rename alone would also replace a
  // report that its user made read-only, so one that this process may not write stays.
  if (!is_unwritable_regular_file(path)) (void)write_file_atomic(path, json_pretty(report));
  return path;
}

std::uint64_t extract_error_line(const std::optional<std::string>& error) {
  if (!error) return 0;
  for (const auto& text : split_lines(*error)) {
    const auto at = text.rfind("line");
    if (at == std::string::npos) continue;
    return parse_unsigned(trim(std::string_view(text).substr(at + 4)));
  }
  return 0;
}

std::vector<std::string> build_context_lines(const std::vector<std::string>& lines,
                                             std::uint64_t line) {
  const std::uint64_t count = lines.size();
  const std::uint64_t first = line < 6 ? 0 : line - 6;
  const std::uint64_t end = line >= count ? count : std::min(line + 5, count);
  std::vector<std::string> out;
  for (std::uint64_t i = first; i < end; ++i) {
    const char* marker = i + 1 == line ? ">>> " : "    ";
    out.push_back(marker + std::to_string(i + 1) + ": " + lines[i]);
  }
  return out;
}

}  // namespace qlx

// The console reporter: the bar and result lines during a run, and the finish step.
#include "report/console_reporter.h"

#include <cstdio>

#include "platform/text.h"
#include "report/path_components.h"
#include "report/result_order.h"
#include "report/run_document.h"

namespace qlx {
namespace {

// Byte limit of the failure reason on a result line, before the "..." that marks a cut.
constexpr std::size_t kReasonLimit = 240;

// The first line of the error (or "failed"), trimmed, cut to 240 bytes on a character
// boundary with "..." behind a cut.
std::string failure_reason(const std::optional<std::string>& error) {
  std::string_view text = error ? std::string_view(*error) : std::string_view("failed");
  // Only the first line is kept, without a carriage return right before its line feed.
  if (const auto nl = text.find('\n'); nl != std::string_view::npos) {
    text = text.substr(0, nl);
    if (text.ends_with('\r')) text.remove_suffix(1);
  }
  text = trim(text);
  if (text.size() <= kReasonLimit) return std::string(text);
  std::size_t cut = kReasonLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

void print_stdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

ConsoleReporter reporter_new(OutputOptions options, std::size_t total) {
  ConsoleReporter reporter;
  // JSON mode has no bar, so nothing is drawn into the JSON on standard output.
  if (options.mode != OutputMode::Json) reporter.progress.emplace(total, "running");
  reporter.options = std::move(options);
  reporter.results.reserve(total);
  reporter.start = std::chrono::steady_clock::now();
  return reporter;
}

void reporter_on_result(ConsoleReporter& reporter, ResultEntry entry) {
  if (reporter.progress) {
    reporter.progress->inc(1);
    // Verbose shows every result and Normal only failures; any other mode shows none. Every result
    // is still counted and kept.
    const bool shown = reporter.options.mode == OutputMode::Verbose ||
                       (reporter.options.mode == OutputMode::Normal && !entry.result.passed);
    // Printed through the bar so the line appears above it instead of over it.
    if (shown) reporter.progress->println(format_result_line(entry.path, entry.result));
  }
  reporter.results.push_back(std::move(entry));
}

std::string format_result_line(const std::filesystem::path& path, const TestResult& result) {
  const std::string label = file_name_or_unknown(path) + " :: " + result.name;
  const std::string duration = " (" + std::to_string(result.duration_ms) + "ms)";
  if (result.passed) return "PASS " + label + duration;
  return "FAIL " + label + duration + " " + failure_reason(result.error);
}

tl::expected<RunCounts, std::string> reporter_finish(
    ConsoleReporter reporter, const std::filesystem::path& root,
    const std::optional<std::filesystem::path>& report_path) {
  // Measured on the steady clock from reporter_new to now, so clock changes do not affect it.
  const auto elapsed = std::chrono::steady_clock::now() - reporter.start;
  const auto duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());

  RunCounts counts;
  for (const auto& entry : reporter.results) {
    if (entry.result.passed) ++counts.passed;
  }
  // Failed is every result that did not pass.
  counts.failed = reporter.results.size() - counts.passed;

  // The run document is made only when it is written or printed.
  const bool json_mode = reporter.options.mode == OutputMode::Json;
  if (reporter.options.out_json || json_mode) {
    // Results are sorted only when a document is built; the summary line does not depend on their
    // order.
    sort_results(reporter.results);
    const Json doc =
        run_document(results_to_json_rows(reporter.results, root), duration_ms, report_path, root);
    // The file is written before anything is printed, so a failed write in JSON mode prints no
    // document.
    if (reporter.options.out_json) {
      // On failure the reporter goes out of scope with its bar unfinished, which leaves the bar
      // on the terminal.
      if (auto written = write_json_file(*reporter.options.out_json, doc); !written) {
        return tl::unexpected(written.error());
      }
    }
    // In JSON mode the document is the whole output: no summary line follows.
    if (json_mode) {
      print_json_line(doc);
      return counts;
    }
  }
  if (reporter.progress) {
    // The bar is cleared before the summary so the summary is not drawn over it.
    reporter.progress->finish_and_clear();
    reporter.progress.reset();
  }
  print_stdout("Results: " + std::to_string(counts.passed) + " passed, " +
               std::to_string(counts.failed) + " failed (" + std::to_string(duration_ms) + "ms)\n");
  return counts;
}

}  // namespace qlx

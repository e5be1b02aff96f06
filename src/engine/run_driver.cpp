// One run: configuration, header, collection, workers, failure report, finish, exit status.
#include "engine/run_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "config/config_loading.h"
#include "engine/collection.h"
#include "engine/failure_report.h"
#include "engine/workers.h"
#include "platform/terminal_style.h"
#include "report/console_reporter.h"
#include "report/run_document.h"

namespace qlx {
namespace {

// This applies when the project configuration gives no max_workers.
constexpr std::uint64_t kWorkersWithoutSetting = 8;

// The flush makes the header appear before the collection child, which may take a while, produces
// anything.
void print_stdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void print_config_header(std::uint64_t workers, const std::vector<std::string>& test_paths) {
  std::string header = "\n[Config]: workers=" + std::to_string(workers) + "\n";
  header += "\n" + styled("\xF0\x9F\x93\x81", {Color::Cyan, true}) + " " +
            styled("Test directories:", {Color::None, true}) + "\n";
  for (const auto& path : test_paths) header += "   - " + path + "\n";
  header += "Collecting tests...\n";
  print_stdout(header);
}

// emit_json_error is called in every mode and its result is ignored. The plain "ERROR" line is
// written to standard error only outside JSON mode.
void report_collection_error(const OutputOptions& options, const RunEnv& env,
                             const std::string& error) {
  const std::string message = "Failed to collect tests: " + error;
  (void)emit_json_error(options, env.root, message);
  if (options.mode == OutputMode::Json) return;
  const std::string line = "ERROR " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void run_tests(const std::vector<std::string>& test_paths, bool watch, const RunEnv& env,
               const OutputOptions& options) {
  // The project configuration is loaded again on each run, so a watch cycle picks up a changed
  // worker count.
  const std::uint64_t workers =
      load_project_config().execution.max_workers.value_or(kWorkersWithoutSetting);
  if (options.mode == OutputMode::Verbose) print_config_header(workers, test_paths);

  auto items = collect_tests(test_paths, env);
  if (!items) {
    report_collection_error(options, env, items.error());
    // In watch mode the error is only reported, and the caller may run again later.
    if (!watch) std::exit(2);
    return;
  }
  // With nothing collected, a reporter for zero tests is finished without a failure report, and no
  // exit status is set.
  if (items->empty()) {
    (void)reporter_finish(reporter_new(options, 0), env.root, std::nullopt);
    return;
  }

  ConsoleReporter reporter = reporter_new(options, items->size());
  // Each result is passed to the reporter as it arrives, and the reporter keeps them in `results`,
  // the list the failure report is written from.
  run_collected_tests(std::move(*items), workers, env, [&reporter](ResultEntry entry) {
    reporter_on_result(reporter, std::move(entry));
  });

  std::optional<std::filesystem::path> report_path;
  const bool any_failed = std::any_of(reporter.results.begin(), reporter.results.end(),
                                      [](const ResultEntry& e) { return !e.result.passed; });
  // The report path stays empty when every test passed, so the finish step is told of no report.
  if (any_failed) report_path = write_failure_report(reporter.results, env.root);

  const auto finished = reporter_finish(std::move(reporter), env.root, report_path);
  // Status 1 follows a finish error or any failed count. The failure report was already written
  // before this decision.
  if (!watch && (!finished || finished->failed != 0)) std::exit(1);
}

}  // namespace qlx

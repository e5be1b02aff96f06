// The console reporter of one run: progress bar, PASS/FAIL lines, result list, summary.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "cli/output_options.h"
#include "engine/test_result.h"
#include "platform/progress_bar.h"

namespace qlx {

/// One run's reporter. `results` keeps entries in arrival order until the finish sorts them;
/// `start` is taken after collection; `progress` is absent in Json mode.
struct ConsoleReporter {
  std::vector<ResultEntry> results;
  OutputOptions options;
  std::chrono::steady_clock::time_point start;
  std::optional<ProgressBar> progress;
};

/// Passed and failed counts of a finished run.
struct RunCounts {
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
};

/// A reporter for `total` tests; draws a bar on standard error unless the mode is Json.
ConsoleReporter reporter_new(OutputOptions options, std::size_t total);

/// Advances the bar, prints the entry's line as the mode asks, and keeps the entry.
void reporter_on_result(ConsoleReporter& reporter, ResultEntry entry);

/// "PASS {file} :: {name} ({ms}ms)" or "FAIL {file} :: {name} ({ms}ms) {reason}". The file is
/// the path's last name ("unknown" when it has none); the reason is the error's first line
/// ("failed" without an error), trimmed, and cut to at most 240 bytes on a character boundary
/// with "..." after a cut.
std::string format_result_line(const std::filesystem::path& path, const TestResult& result);

/// Writes the run document, its results ordered, to the --out-json file when one is set, then
/// clears the bar and prints the summary line (or, in Json mode, the run document). Gives the
/// counts, or the error text of a failed write (then nothing is printed).
tl::expected<RunCounts, std::string> reporter_finish(
    ConsoleReporter reporter, const std::filesystem::path& root,
    const std::optional<std::filesystem::path>& report_path);

}  // namespace qlx

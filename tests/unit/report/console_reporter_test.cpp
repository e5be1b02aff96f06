// The console reporter: result lines, what each mode shows, and the finish step's summary,
// document and --out-json file.
#include "report/console_reporter.h"

#include <fstream>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "report/run_document.h"
#include "test_support/temp_folder.h"

namespace qlx {
namespace {

using testing::TempFolder;

// A carriage return followed by the ANSI erase-line sequence; printed_lines treats a write that
// starts with it as a printed line, and the finish tests expect a bare kClear as the last bar
// write once the bar is wiped.
const std::string kClear = "\r\x1b[2K";

// Builds a TestResult field by field; `cached` defaults to false, so only the first case passes
// true.
TestResult result(const std::string& name, bool passed, std::optional<std::string> error,
                  std::uint64_t ms, bool cached = false) {
  TestResult r;
  r.name = name;
  r.passed = passed;
  r.error = std::move(error);
  r.duration_ms = ms;
  r.cached = cached;
  return r;
}

TEST(FormatResultLine, LabelsAndReasons) {
  // Exactly 240 bytes, the longest reason kept whole; the cases below add one byte or a multi-byte
  // character to show where the cut falls.
  const std::string a240(240, 'a');
  const std::string euro = "\xE2\x82\xAC";
  struct Case {
    std::string path;
    TestResult result;
    std::string line;
  };
  // Passing lines never show the error. Failing lines show only the error's first line with
  // surrounding whitespace trimmed, "failed" when there is no error, and an empty reason when the
  // error is empty or starts with a line feed. A lone "\r" does not end the line. Over 240 bytes
  // the reason is cut back to a whole character and "..." is added. For example, 238 'a' plus the
  // three-byte `euro` plus "x" is 242 bytes, so the cut drops `euro` whole. An unusable file name
  // prints as "unknown", and the test name is printed unchanged.
  const Case cases[] = {
      {"/p/tests/test_a.py", result("test_one", true, std::nullopt, 0, true),
       "PASS test_a.py :: test_one (0ms)"},
      {"/p/tests/test_a.py", result("test_one", true, "ignored", 5),
       "PASS test_a.py :: test_one (5ms)"},
      {"/p/tests/test_a.py",
       result("test_one", false, "AssertionError: boom\nTraceback (most recent call last):", 12),
       "FAIL test_a.py :: test_one (12ms) AssertionError: boom"},
      {"/p/t.py", result("t", false, std::nullopt, 1), "FAIL t.py :: t (1ms) failed"},
      {"/p/t.py", result("t", false, "", 1), "FAIL t.py :: t (1ms) "},
      {"/p/t.py", result("t", false, "\nboom", 3), "FAIL t.py :: t (3ms) "},
      {"/p/t.py", result("t", false, " \t boom \r\nnext", 3), "FAIL t.py :: t (3ms) boom"},
      {"/p/t.py",
       result("t", false,
              "\xC2\xA0"
              "boom\xE3\x80\x80",
              3),
       "FAIL t.py :: t (3ms) boom"},
      {"/p/t.py", result("t", false, "a\rb", 3), "FAIL t.py :: t (3ms) a\rb"},
      {"/p/t.py", result("t", false, a240 + "\nmore", 3), "FAIL t.py :: t (3ms) " + a240},
      {"/p/t.py", result("t", false, a240 + "b", 3), "FAIL t.py :: t (3ms) " + a240 + "..."},
      {"/p/t.py", result("t", false, std::string(239, 'a') + "\xC3\xA9", 3),
       "FAIL t.py :: t (3ms) " + std::string(239, 'a') + "..."},
      {"/p/t.py", result("t", false, std::string(238, 'a') + euro + "x", 3),
       "FAIL t.py :: t (3ms) " + std::string(238, 'a') + "..."},
      {"/p/t.py", result("t", false, std::string(237, 'a') + euro, 3),
       "FAIL t.py :: t (3ms) " + std::string(237, 'a') + euro},
      {"/p/tests/..", result("t", true, std::nullopt, 2), "PASS unknown :: t (2ms)"},
      {"/p/t\xFF.py", result("t", true, std::nullopt, 2), "PASS unknown :: t (2ms)"},
      {"/p/tests/test_a.py", result("tests/test_a.py::test_one", true, std::nullopt, 4),
       "PASS test_a.py :: tests/test_a.py::test_one (4ms)"},
  };
  // The expected line is streamed as the failure message, so a mismatch shows which case broke.
  for (const auto& c : cases) EXPECT_EQ(format_result_line(c.path, c.result), c.line) << c.line;
}

// A reporter whose bar draws into `writes`, as on a terminal.
struct ReporterOnTerminal {
  // Builds the reporter through reporter_new. When that made a bar (every mode except Json), it is
  // replaced by one that records each write, claims a terminal, and reports a fixed 200 columns,
  // so the bytes do not depend on the real console.
  explicit ReporterOnTerminal(OutputMode mode, std::size_t total,
                              std::optional<std::filesystem::path> out_json = std::nullopt) {
    OutputOptions options;
    options.mode = mode;
    options.out_json = std::move(out_json);
    reporter = reporter_new(options, total);
    if (reporter.progress) {
      BarOutput output;
      // Captures the shared_ptr by value, so `writes` outlives the reporter after a test moves it
      // into reporter_finish.
      output.write = [w = writes](std::string_view bytes) { w->emplace_back(bytes); };
      output.terminal = true;
      output.columns = [] { return std::size_t{200}; };
      // The "running" label is the text the tests later find after the count, as in " 2/2
      // running".
      reporter.progress.emplace(total, "running", std::move(output));
    }
  }

  void add(const std::string& path, TestResult r) {
    reporter_on_result(reporter, ResultEntry{path, std::move(r)});
  }

  // Every line printed above the bar, in order.
  std::vector<std::string> printed_lines() const {
    // A write counts only if it begins with kClear and holds a line feed; the line is the text
    // between them. For example, kClear + "FAIL x\n" + bar gives "FAIL x". Bar redraws and the
    // final bare kClear have no line feed, so they are skipped.
    std::vector<std::string> lines;
    for (const auto& w : *writes) {
      const auto nl = w.find('\n');
      if (nl != std::string::npos && w.starts_with(kClear)) {
        lines.push_back(w.substr(kClear.size(), nl - kClear.size()));
      }
    }
    return lines;
  }

  // Shared so a test can copy it before moving `reporter` away and still read the writes.
  std::shared_ptr<std::vector<std::string>> writes = std::make_shared<std::vector<std::string>>();
  ConsoleReporter reporter;
};

// True when `printed` is `head`, one or more digits, then "ms)" and a line feed.
bool is_summary(const std::string& printed, const std::string& head) {
  if (!printed.starts_with(head) || !printed.ends_with("ms)\n")) return false;
  // The 4 is the length of "ms)\n". For "Results: 2 passed, 1 failed (345ms)\n" the digits are
  // "345"; elapsed time varies, so only its form is checked.
  const auto digits = printed.substr(head.size(), printed.size() - head.size() - 4);
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
}

std::string read_all(const std::filesystem::path& path) {
  // Binary mode keeps the bytes exactly as written, which matters for the byte-for-byte
  // comparisons.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ReporterNew, BarOnlyOutsideJsonMode) {
  for (const auto mode : {OutputMode::Normal, OutputMode::Verbose, OutputMode::Json}) {
    OutputOptions options;
    options.mode = mode;
    options.out_json = "/x/out.json";
    const auto reporter = reporter_new(options, 50);
    // Only Json mode runs without a bar; options are kept unchanged whatever the mode.
    EXPECT_EQ(reporter.progress.has_value(), mode != OutputMode::Json);
    EXPECT_EQ(reporter.options, options);
    EXPECT_TRUE(reporter.results.empty());
    // Room for `total` entries is reserved up front, so appending results does not reallocate.
    EXPECT_GE(reporter.results.capacity(), 50u);
  }
}

TEST(ReporterOnResult, ShowsLinesAsTheModeAsksAndKeepsEveryEntry) {
  // The expected failure line carries only the first line of the two-line error.
  const std::string fail_line = "FAIL test_a.py :: test_one (12ms) AssertionError: boom";
  const std::string pass_line = "PASS test_a.py :: test_two (0ms)";
  struct Case {
    OutputMode mode;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {OutputMode::Normal, {fail_line}},
      {OutputMode::Verbose, {fail_line, pass_line}},
      {OutputMode::Json, {}},
  };
  for (const auto& c : cases) {
    ReporterOnTerminal t(c.mode, 2);
    t.add("/p/tests/test_a.py",
          result("test_one", false, "AssertionError: boom\n  File \"x\", line 3", 12));
    t.add("/p/tests/test_a.py", result("test_two", true, std::nullopt, 0, true));
    EXPECT_EQ(t.printed_lines(), c.lines);
    ASSERT_EQ(t.reporter.results.size(), 2u);
    // Entries stay in arrival order here; sorting happens only in reporter_finish, as the next
    // test shows.
    EXPECT_EQ(t.reporter.results[0].result.name, "test_one");  // arrival order
    if (c.mode == OutputMode::Json) {
      EXPECT_TRUE(t.writes->empty());
    } else {
      // While running, the bar's last write is the count and label with no line feed.
      EXPECT_TRUE(t.writes->back().ends_with(" 2/2 running"));
    }
  }
}

TEST(ReporterFinish, NormalModeWritesTheFileThenClearsThenSummarises) {
  TempFolder scratch;
  // The "new" folder does not exist yet, so finish must create it.
  const auto out = scratch.path() / "new" / "run.json";
  ReporterOnTerminal t(OutputMode::Normal, 3, out);
  t.add("/p/tests/test_b.py", result("test_x", true, std::nullopt, 1));
  t.add("/p/tests/test_a.py", result("test_y", false, "boom", 2));
  t.add("/p/tests/test_a.py", result("test_c", true, std::nullopt, 3));
  bool file_there_at_clear = false;
  // Copied before the move at reporter_finish, and the bar is rebuilt so its writer can check for
  // the file at the moment kClear is written. The lambda captures `out` and the flag by reference.
  auto writes = t.writes;
  t.reporter.progress.reset();
  BarOutput output;
  output.write = [&, writes](std::string_view bytes) {
    if (bytes == kClear) file_there_at_clear = std::filesystem::exists(out);
    writes->emplace_back(bytes);
  };
  output.terminal = true;
  t.reporter.progress.emplace(3, "running", std::move(output));

  ::testing::internal::CaptureStdout();
  const auto counts = reporter_finish(std::move(t.reporter), "/p", "/p/.qelox_report.json");
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_EQ(counts->passed, 2u);
  EXPECT_EQ(counts->failed, 1u);
  EXPECT_TRUE(is_summary(printed, "Results: 2 passed, 1 failed (")) << printed;
  EXPECT_EQ(writes->back(), kClear);
  // The --out-json file is written before the bar is cleared and the summary printed.
  EXPECT_TRUE(file_there_at_clear);

  const auto doc = parse_json(read_all(out));
  ASSERT_TRUE(doc) << doc.error();
  // The report path is stored relative to the root "/p".
  EXPECT_EQ((*doc)["artifacts"]["report"], ".qelox_report.json");
  std::vector<std::string> order;
  for (const auto& row : (*doc)["data"]["results"]) {
    order.push_back(row["path"].get<std::string>() + " " + row["test"].get<std::string>());
  }
  // The document's rows are sorted by path components, then by name: test_a.py before test_b.py,
  // and test_c before test_y.
  EXPECT_EQ(order, (std::vector<std::string>{"tests/test_a.py test_c", "tests/test_a.py test_y",
                                             "tests/test_b.py test_x"}));
}

TEST(ReporterFinish, JsonModePrintsExactlyTheDocumentAndTheFileMatches) {
  TempFolder scratch;
  const auto out = scratch.path() / "run.json";
  // Runs once without and once with --out-json; the printed output must be the same in both.
  for (const bool with_file : {false, true}) {
    ReporterOnTerminal t(OutputMode::Json, 2,
                         with_file ? std::optional<std::filesystem::path>(out) : std::nullopt);
    t.add("/p/test_a.py", result("test_1", true, std::nullopt, 1));
    t.add("/p/test_a.py", result("test_0", true, std::nullopt, 1));
    ::testing::internal::CaptureStdout();
    const auto counts = reporter_finish(std::move(t.reporter), "/p", std::nullopt);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->passed, 2u);
    ASSERT_TRUE(printed.ends_with("}\n"));
    // The only line feed is the last byte, so standard output gets exactly one line.
    EXPECT_EQ(printed.find('\n'), printed.size() - 1);
    const auto doc = parse_json(printed);
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["ok"], true);
    EXPECT_EQ((*doc)["artifacts"]["report"], nullptr);
    // test_0 arrived second but comes first, since results are sorted by name within a file.
    EXPECT_EQ((*doc)["data"]["results"][0]["test"], "test_0");
    EXPECT_EQ(json_compact(*doc), printed.substr(0, printed.size() - 1));
    if (with_file) {
      // The file holds the same compact document without the trailing line feed.
      EXPECT_EQ(read_all(out) + "\n", printed);
    }
    EXPECT_TRUE(t.writes->empty());
  }
}

TEST(ReporterFinish, UnwritableOutJsonStopsAndLeavesTheBar) {
  TempFolder scratch;
  for (const auto mode : {OutputMode::Normal, OutputMode::Json}) {
    // The out path is the existing scratch folder itself, so writing the file fails.
    ReporterOnTerminal t(mode, 1, scratch.path());
    t.add("/p/test_a.py", result("test_1", false, "boom", 1));
    auto writes = t.writes;
    ::testing::internal::CaptureStdout();
    const auto counts = reporter_finish(std::move(t.reporter), "/p", "/p/.qelox_report.json");
    // No summary and no document reach standard output when the file cannot be written.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(counts);
    EXPECT_NE(counts.error().find("(os error "), std::string::npos) << counts.error();
    if (mode == OutputMode::Normal) {
      ASSERT_FALSE(writes->empty());
      // The bar is left showing its last state followed by a line feed, not cleared.
      EXPECT_TRUE(writes->back().ends_with(" 1/1 running\n")) << writes->back();
    }
  }
}

TEST(ReporterFinish, EmptyRunShowsZeroOfZeroThenAZeroSummary) {
  ReporterOnTerminal t(OutputMode::Normal, 0);
  auto writes = t.writes;
  // The bar is drawn once at construction even with nothing to run.
  ASSERT_EQ(writes->size(), 1u);
  EXPECT_TRUE(writes->front().ends_with(" 0/0 running"));
  ::testing::internal::CaptureStdout();
  const auto counts = reporter_finish(std::move(t.reporter), "/p", std::nullopt);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->passed + counts->failed, 0u);
  EXPECT_TRUE(is_summary(printed, "Results: 0 passed, 0 failed (")) << printed;
  EXPECT_EQ(writes->back(), kClear);
}

TEST(ReporterFinish, RedirectedStandardErrorGetsNothingButTheSummaryArrives) {
  OutputOptions options;
  ::testing::internal::CaptureStderr();
  // Default options and reporter_new's own bar; with standard error captured it writes nothing
  // there, yet the summary still reaches standard output.
  auto reporter = reporter_new(options, 1);
  reporter_on_result(reporter, ResultEntry{"/p/test_a.py", result("t", false, "boom", 1)});
  ::testing::internal::CaptureStdout();
  const auto counts = reporter_finish(std::move(reporter), "/p", std::nullopt);
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(counts);
  EXPECT_TRUE(is_summary(printed, "Results: 0 passed, 1 failed (")) << printed;
}

}  // namespace
}  // namespace qlx

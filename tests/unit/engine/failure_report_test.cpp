// The failure report: line numbers from error texts, context windows, and the file's bytes.
#include "engine/failure_report.h"

#include <cctype>
#include <fstream>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/json.h"
#include "platform/process.h"
#include "test_support/temp_folder.h"

namespace qlx {
namespace {

using testing::TempFolder;

TEST(ExtractErrorLine, TakesTheNumberAfterTheLastLineWord) {
  struct Case {
    std::optional<std::string> error;
    std::uint64_t line;
  };
  const Case cases[] = {
      {std::nullopt, 0},
      {"", 0},
      {"assert failed at line 12", 12},
      {"line 3 of pipeline 9", 9},
      {"see line +15", 15},
      {"see line -3", 0},
      {"see line ++3", 0},
      {"see line +", 0},
      {"pipeline broke", 0},
      {"File t.py, line 12, in test_a", 0},
      {"error in line\n12", 0},
      {"AssertionError\nat line 7", 7},
      {"AssertionError\r\nat line 7\r\n", 7},
      {"Line 4", 0},
      {"at line \t 42 \xC2\xA0", 42},
      {"line 007", 7},
      {"line 18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"line 18446744073709551616", 0},
      {"line 1e3", 0},
      {"inline 5\nline 6", 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract_error_line(c.error), c.line) << c.error.value_or("<none>");
  }
}

// Gives "code 1" through "code N", so each context line can be checked against its own number; a
// count of 0 gives an empty file.
std::vector<std::string> numbered_lines(std::size_t count) {
  std::vector<std::string> lines;
  for (std::size_t i = 1; i <= count; ++i) lines.push_back("code " + std::to_string(i));
  return lines;
}

TEST(BuildContextLines, WindowsAroundTheLine) {
  using V = std::vector<std::string>;
  struct Case {
    std::size_t file_lines;
    std::uint64_t line;
    V context;
  };
  // The overflow case for the window arithmetic.
  const auto max = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      {3, 1, {">>> 1: code 1", "    2: code 2", "    3: code 3"}},
      {3, 0, {"    1: code 1", "    2: code 2", "    3: code 3"}},
      {100,
       0,
       {"    1: code 1", "    2: code 2", "    3: code 3", "    4: code 4", "    5: code 5"}},
      {100,
       12,
       {"    7: code 7", "    8: code 8", "    9: code 9", "    10: code 10", "    11: code 11",
        ">>> 12: code 12", "    13: code 13", "    14: code 14", "    15: code 15",
        "    16: code 16", "    17: code 17"}},
      {10, 15, {"    10: code 10"}},
      {10, 16, {}},
      {10, max, {}},
      {0, 1, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_context_lines(numbered_lines(c.file_lines), c.line), c.context)
        << c.file_lines << " lines, line " << c.line;
  }
}

// Binary mode passes the report's bytes to the comparisons without newline translation.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Builds one result row for the report; a passed row counts toward total_tests but produces no
// failure entry, as the layout test expects.
ResultEntry entry(const std::filesystem::path& path, const std::string& name, bool passed,
                  std::optional<std::string> error, std::uint64_t ms) {
  ResultEntry e;
  e.path = path;
  e.result.name = name;
  e.result.passed = passed;
  e.result.error = std::move(error);
  e.result.duration_ms = ms;
  return e;
}

// Compares the whole report text, which fixes alphabetical key order at every level, two-space
// indentation, escaping of quotes and newlines, and the lack of a trailing newline.
TEST(WriteFailureReport, TwoSpaceLayoutByteForByte) {
  TempFolder root;
  const auto test_file = root.path() / "tests/test_a.py";
  std::filesystem::create_directories(test_file.parent_path());
  // The source has CRLF endings, yet the expected context holds no CR, so both kinds of line break
  // must be stripped.
  ASSERT_TRUE(write_file(test_file, "import x\r\ndef test_one():\r\n    assert 1 == 2\r\n"));
  const std::vector<ResultEntry> results = {
      entry(test_file, "test_two", true, std::nullopt, 1),
      entry(test_file, "test_one", false, "AssertionError: \"no\"\n  at line 3", 12),
      entry(root.path() / "tests/missing.py", "test_gone", false, std::nullopt, 0),
  };
  const auto path = write_failure_report(results, root.path());
  EXPECT_EQ(path, root.path() / ".qelox_report.json");

  const std::string text = read_all(path);
  const std::string key = "\"timestamp\": \"";
  const auto at = text.find(key);
  ASSERT_NE(at, std::string::npos) << text;
  // The timestamp is the only value that changes between runs, so its 19 characters are checked
  // for shape and then spliced into the expected text.
  const std::string stamp = text.substr(at + key.size(), 19);
  const std::string shape = "dddd-dd-dd dd:dd:dd";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    EXPECT_TRUE(shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(stamp[i])) != 0
                                : stamp[i] == shape[i])
        << stamp;
  }
  // Paths go into the expected text unescaped, so this holds only while the temporary path needs
  // no JSON escaping.
  const std::string file = test_file.native();
  const std::string missing = (root.path() / "tests/missing.py").native();
  EXPECT_EQ(text,
            "{\n"
            "  \"failed_count\": 2,\n"
            "  \"failures\": [\n"
            "    {\n"
            "      \"context\": [\n"
            "        \"    1: import x\",\n"
            "        \"    2: def test_one():\",\n"
            "        \">>> 3:     assert 1 == 2\"\n"
            "      ],\n"
            "      \"duration_ms\": 12,\n"
            "      \"error\": \"AssertionError: \\\"no\\\"\\n  at line 3\",\n"
            "      \"file\": \"" +
                file +
                "\",\n"
                "      \"line\": 3,\n"
                "      \"test\": \"test_one\"\n"
                "    },\n"
                "    {\n"
                "      \"context\": [],\n"
                "      \"duration_ms\": 0,\n"
                "      \"error\": \"\",\n"
                "      \"file\": \"" +
                missing +
                "\",\n"
                "      \"line\": 0,\n"
                "      \"test\": \"test_gone\"\n"
                "    }\n"
                "  ],\n"
                "  \"timestamp\": \"" +
                stamp +
                "\",\n"
                "  \"total_tests\": 3\n"
                "}");
}

// A directory, a file holding a byte that is not valid UTF-8, a FIFO and /dev/zero must each give
// an empty context, while the line number still comes from the error text.
TEST(WriteFailureReport, UnreadableOrNonUtf8FilesGiveEmptyContext) {
  TempFolder root;
  const auto folder = root.path() / "test_dir.py";
  std::filesystem::create_directories(folder);
  const auto latin1 = root.path() / "test_latin1.py";
  ASSERT_TRUE(write_file(latin1, "x = '\xE9'\n"));
  // A pipe without a writer would block the report for ever, a device feed it without end.
  const auto fifo = root.path() / "test_fifo.py";
  const auto made = run_captured({"mkfifo", {fifo.native()}, {}, {}});
  ASSERT_TRUE(made && made->exit_code == 0);
  // The latin1 row appears twice and both copies count, so duplicate rows are not merged and five
  // failures are reported.
  const std::vector<ResultEntry> results = {
      entry(folder, "test_a", false, "line 1", 1),      entry(latin1, "test_b", false, "line 1", 1),
      entry(latin1, "test_b", false, "line 1", 1),      entry(fifo, "test_c", false, "line 1", 1),
      entry("/dev/zero", "test_d", false, "line 1", 1),
  };
  // Parsing the report, not comparing its text, keeps this test independent of the layout checked
  // above.
  const auto report = parse_json(read_all(write_failure_report(results, root.path())));
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ((*report)["failed_count"], 5);
  ASSERT_EQ((*report)["failures"].size(), 5u);
  for (const auto& failure : (*report)["failures"]) {
    EXPECT_EQ(failure["context"], Json::array());
    EXPECT_EQ(failure["line"], 1);
  }
}

// The report name is planted as a symlink, first to a regular file and then to a FIFO, and the
// write must replace the link itself.
TEST(WriteFailureReport, ReplacesALinkOrAPipeUnderItsNameWithoutFollowingIt) {
  TempFolder root;
  const auto victim = root.path() / "victim.txt";
  ASSERT_TRUE(write_file(victim, "keep me"));
  const auto fifo = root.path() / "fifo";
  const auto made = run_captured({"mkfifo", {fifo.native()}, {}, {}});
  ASSERT_TRUE(made && made->exit_code == 0);
  // A pipe without a reader would block the write for ever; a link would let a checked-out
  // tree overwrite any file its user may write.
  for (const auto& planted : {victim, fifo}) {
    const auto path = root.path() / ".qelox_report.json";
    // Removes the previous iteration's report so that create_symlink does not fail on an existing
    // name.
    std::filesystem::remove(path);
    std::filesystem::create_symlink(planted, path);
    EXPECT_EQ(write_failure_report({entry("/x/t.py", "t", false, "boom", 1)}, root.path()), path);
    EXPECT_FALSE(std::filesystem::is_symlink(path)) << planted;
    const auto report = parse_json(read_all(path));
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ((*report)["failed_count"], 1);
  }
  // The link's target keeps its bytes, so the write never went through the link.
  EXPECT_EQ(read_all(victim), "keep me");
  // Only victim.txt, fifo and the report may remain, so no temporary or extra file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path()), {}), 3);
}

// A root that does not exist makes the write fail. The function must still return the path it
// would have used and must not create the folder.
TEST(WriteFailureReport, FailedWriteIsIgnoredAndCreatesNoFolder) {
  TempFolder scratch;
  const auto root = scratch.path() / "no_such_root";
  const auto path = write_failure_report({entry("/x/t.py", "t", false, "boom", 1)}, root);
  EXPECT_EQ(path, root / ".qelox_report.json");
  EXPECT_FALSE(std::filesystem::exists(root));
}

}  // namespace
}  // namespace qlx

// The run document and the error document, byte for byte, and writing them to files.
#include "report/run_document.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "test_support/temp_folder.h"

namespace qlx {
namespace {

using testing::TempFolder;

// Builds an entry with every field set; cached defaults to false.
ResultEntry entry(const std::string& path, const std::string& name, bool passed,
                  std::optional<std::string> error, std::uint64_t ms, bool cached = false) {
  ResultEntry e;
  e.path = path;
  e.result.name = name;
  e.result.passed = passed;
  e.result.error = std::move(error);
  e.result.duration_ms = ms;
  e.result.cached = cached;
  return e;
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RunDocument, WrittenFormByteForByte) {
  const std::vector<ResultEntry> entries = {
      entry("/proj/tests/unit/test_a.py", "test_one", false,
            "AssertionError: \"boom\"\n\tat line 3\\x\x01", 12),
      entry("/proj/tests/test_b.py", "test_\xC3\xA9", true, std::nullopt, 0, true),
      entry("/elsewhere/test_c.py", "test_c", true, "", 7),
  };
  // Counts passes and failures while turning each entry into a row; rows keep the order given,
  // with no sorting here.
  const JsonRows rows = results_to_json_rows(entries, "/proj");
  EXPECT_EQ(rows.passed, 2u);
  EXPECT_EQ(rows.failed, 1u);
  const Json doc =
      run_document(rows, 345, std::filesystem::path("/proj/.qelox_report.json"), "/proj");
  EXPECT_EQ(json_compact(doc),
            "{\"artifacts\":{\"report\":\".qelox_report.json\"},"
            "\"data\":{\"results\":["
            "{\"cached\":false,\"duration_ms\":12,"
            "\"error\":\"AssertionError: \\\"boom\\\"\\n\\tat line 3\\\\x\\u0001\","
            "\"passed\":false,\"path\":\"tests/unit/test_a.py\",\"test\":\"test_one\"},"
            "{\"cached\":true,\"duration_ms\":0,\"error\":null,\"passed\":true,"
            "\"path\":\"tests/test_b.py\",\"test\":\"test_\xC3\xA9\"},"
            "{\"cached\":false,\"duration_ms\":7,\"error\":\"\",\"passed\":true,"
            "\"path\":\"/elsewhere/test_c.py\",\"test\":\"test_c\"}]},"
            "\"ok\":false,\"schemaVersion\":\"qlx.cli.run.v1\","
            "\"summary\":{\"duration_ms\":345,\"failed\":1,\"passed\":2,\"total\":3}}");
}

TEST(RunDocument, EmptyRunIsOkWithoutReport) {
  // With no results, ok is true and every count is zero; no report path gives null.
  const Json doc = run_document(results_to_json_rows({}, "/proj"), 0, std::nullopt, "/proj");
  EXPECT_EQ(json_compact(doc),
            "{\"artifacts\":{\"report\":null},\"data\":{\"results\":[]},\"ok\":true,"
            "\"schemaVersion\":\"qlx.cli.run.v1\","
            "\"summary\":{\"duration_ms\":0,\"failed\":0,\"passed\":0,\"total\":0}}");
}

TEST(ErrorDocument, WrittenFormByteForByte) {
  // The working directory goes under data, the message under error with its line feed escaped, and
  // ok is false.
  EXPECT_EQ(json_compact(error_document("/home/me/proj", "Failed to collect tests: x\ny")),
            "{\"artifacts\":{\"report\":null},"
            "\"data\":{\"cwd\":\"/home/me/proj\",\"results\":[]},"
            "\"error\":{\"message\":\"Failed to collect tests: x\\ny\"},\"ok\":false,"
            "\"schemaVersion\":\"qlx.cli.run.v1\","
            "\"summary\":{\"duration_ms\":0,\"failed\":0,\"passed\":0,\"total\":0}}");
}

TEST(WriteJsonFile, CreatesMissingFoldersAndReplacesContent) {
  TempFolder scratch;
  const auto path = scratch.path() / "a" / "b" / "run.json";
  ASSERT_TRUE(write_json_file(path, Json{{"k", std::string(100, 'x')}}));
  // The second, shorter write must replace the file entirely, leaving no tail of the 100 'x'
  // characters, and it is written with no trailing line feed.
  ASSERT_TRUE(write_json_file(path, Json{{"k", 1}}));
  EXPECT_EQ(read_all(path), "{\"k\":1}");
}

TEST(WriteJsonFile, FailsOnAFolderOrAFileInTheWay) {
  TempFolder scratch;
  std::filesystem::create_directory(scratch.path() / "dir");
  ASSERT_TRUE(write_file(scratch.path() / "file", "x"));
  // One path is a folder and the other needs a regular file as its parent folder; both fail with
  // an "(os error " message and leave the existing file untouched.
  const std::filesystem::path bad[] = {scratch.path() / "dir", scratch.path() / "file" / "x.json"};
  for (const auto& path : bad) {
    const auto written = write_json_file(path, Json::object());
    ASSERT_FALSE(written) << path;
    EXPECT_NE(written.error().find("(os error "), std::string::npos) << written.error();
  }
  EXPECT_EQ(read_all(scratch.path() / "file"), "x");
}

TEST(EmitJsonError, PrintsAndWritesAsTheModeAsks) {
  TempFolder scratch;
  const auto out = scratch.path() / "out" / "err.json";
  const std::string doc = json_compact(error_document("/proj", "Failed to collect tests: boom"));
  struct Case {
    OutputMode mode;
    bool out_json;
    std::string printed;
  };
  const Case cases[] = {
      {OutputMode::Json, false, doc + "\n"},
      {OutputMode::Json, true, doc + "\n"},
      {OutputMode::Normal, true, ""},
      {OutputMode::Verbose, false, ""},
  };
  for (const auto& c : cases) {
    // Cleared each time, so `exists` reflects only the current case.
    std::filesystem::remove(out);
    OutputOptions options;
    options.mode = c.mode;
    if (c.out_json) options.out_json = out;
    ::testing::internal::CaptureStdout();
    const auto emitted = emit_json_error(options, "/proj", "Failed to collect tests: boom");
    // Only Json mode prints: the compact document plus a line feed. The other modes stay silent
    // but still write the file when asked.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_TRUE(emitted);
    EXPECT_EQ(std::filesystem::exists(out), c.out_json);
    if (c.out_json) {
      EXPECT_EQ(read_all(out), doc);
    }
  }
}

TEST(EmitJsonError, UnwritableFileStopsBeforePrinting) {
  TempFolder scratch;
  for (const auto mode : {OutputMode::Json, OutputMode::Normal}) {
    OutputOptions options;
    options.mode = mode;
    // An existing folder as the out path makes the write fail; nothing is printed even in Json
    // mode, so the file is written before any printing.
    options.out_json = scratch.path();
    ::testing::internal::CaptureStdout();
    const auto emitted = emit_json_error(options, "/proj", "Failed to collect tests: boom");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(emitted);
  }
}

}  // namespace
}  // namespace qlx

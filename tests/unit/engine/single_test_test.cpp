// One test through a fake interpreter: the outcome of each kind of answer, the pass cache, and
// the answer file's life; then a real pytest run in compatibility mode.
#include "engine/single_test.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/digest.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/temp_dir.h"
#include "test_support/scripted_interpreter.h"
#include "test_support/temp_folder.h"

namespace qlx {
namespace {

namespace fs = std::filesystem;
using testing::argument_after;
using testing::FakeAnswer;
using testing::FakeInterpreter;
using testing::TempFolder;

// Sixty-four characters, the length of a hex SHA-256 digest; it is both the fingerprint that env()
// passes and the last part of every cache key that entry_for builds.
const std::string kFingerprint(64, 'f');
// Because it is empty, expect_result checks only that the duration lies under 100000 ms, instead
// of comparing it to an exact value.
const std::optional<std::uint64_t> kElapsed;  // the measured time, not a value of the answer
// An empty optional means the result carries no error at all. This is not the same as an empty
// error text, which the "empty error text is kept" case expects.
const std::optional<std::string> kNoError;

// One test with digests of its own, as the only test of a run would have them.
TestResult run_alone(const RunEnv& env, const std::string& path, const std::string& qualname) {
  // A fresh table for each call means no digest kept from an earlier run can stand in for this
  // file's digest.
  TestFileDigests digests;
  return run_single_test(env, path, qualname, digests);
}

// A project with one test file and a fake interpreter beside it.
struct Project {
  TempFolder scratch;
  // Members are built in declaration order, so scratch exists before the fake and the test file
  // use its path. The fake sits beside root, not under it.
  FakeInterpreter python{scratch.path() / "fake"};
  fs::path root = scratch.path() / "project";
  fs::path test_file = scratch.write("project/tests/test_a.py", "def test_a():\n    pass\n");

  // The fields are the interpreter, the module name, the root, the fingerprint, an empty fifth
  // field and the compatibility flag. The real companion test sets the fifth field to the source
  // tree's python folder.
  RunEnv env(bool compat = false) const {
    return {python.program(), "quarnelox_py", root, kFingerprint, std::nullopt, compat};
  }

  // Where the pass cache keeps the entry of `qualname` in the file at `resolved`.
  fs::path entry(const fs::path& resolved, const std::string& qualname) const {
    // When the file cannot be hashed (it is missing or is a folder), the key carries the text
    // "none". UnreadableTestFilesRunAndCacheUnderNone relies on this.
    return entry_for(resolved, qualname, file_sha256_hex(resolved).value_or("none"));
  }
  // The same, for the file's digest `digest` as the key carries it.
  fs::path entry_for(const fs::path& resolved, const std::string& qualname,
                     const std::string& digest) const {
    // The key joins four parts with "|": the resolved path text, the qualname, the content digest
    // and the fingerprint. Changing any one part moves the entry. The path is used as text, so
    // "tests/../tests/test_a.py" gives a different key from "tests/test_a.py".
    const std::string key = resolved.native() + "|" + qualname + "|" + digest + "|" + kFingerprint;
    // The entry's file name is the hex digest of the key plus ".json".
    return root / ".quarnelox_cache" / "test_results" / (sha256_hex(key) + ".json");
  }
  // Tests check that this folder is absent to show that nothing at all was stored.
  fs::path results() const { return root / ".quarnelox_cache" / "test_results"; }
};

// Checks a result against the expected fields; kElapsed accepts any measured time but not a
// value taken from the answer (the answers below never hold a small one).
void expect_result(const TestResult& result, bool passed, const std::optional<std::string>& error,
                   std::optional<std::uint64_t> duration, const std::string& label) {
  // Every run in these tests names its test "test_a", so the name is fixed here.
  EXPECT_EQ(result.name, "test_a") << label;
  EXPECT_EQ(result.passed, passed) << label;
  EXPECT_EQ(result.error, error) << label;
  // Each case uses a fresh project with no entry, so a result must come from the child and never
  // from the cache.
  EXPECT_FALSE(result.cached) << label;
  // An exact duration must equal the answer's duration_ms. Otherwise the measured time must stay
  // under 100000 ms, which rejects answer values such as 123456, 1e9 or the largest 64-bit number
  // if they were wrongly taken.
  if (duration) {
    EXPECT_EQ(result.duration_ms, *duration) << label;
  } else {
    EXPECT_LT(result.duration_ms, 100000u) << label;
  }
}

// One answer for the fake interpreter, with the passed flag, error and duration the result should
// show.
struct CompanionCase {
  const char* label;
  // Going by the cases, its fields are, in order: the answer file's content (none means no file),
  // whether the answer path is made a folder, stdout, stderr, the exit code, and a shell command
  // run meanwhile.
  FakeAnswer answer;
  bool passed;
  std::optional<std::string> error;
  // Either an exact duration taken from the answer, or kElapsed for any measured time.
  std::optional<std::uint64_t> duration;
};

TEST(RunSingleTest, CompanionAnswersGiveTheirOutcomes) {
  // 10000 opening brackets followed by 10000 closing ones. Neither the file nor stdout counts as
  // an answer, so exit code 0 decides (passed, no error), and the deep nesting must not break the
  // parse.
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  // The answer file decides when it holds valid UTF-8 JSON of any kind, after surrounding
  // whitespace is trimmed; a non-object or a non-boolean "passed" fails with no error. Otherwise
  // stdout decides, but only if all of it is JSON ("log" before it does not count). Otherwise the
  // exit code decides: 0 passes, and any other code fails with stderr kept whole, lossily decoded.
  // A duration is kept only as a non-negative integer within 64 bits: 18446744073709551615 is
  // kept, and one more falls back to the measured time.
  const CompanionCase cases[] = {
      {"file passes with its duration",
       {R"({"passed":true,"duration_ms":12})"},
       true,
       kNoError,
       12},
      {"largest duration",
       {R"({"passed":true,"duration_ms":18446744073709551615})"},
       true,
       kNoError,
       18446744073709551615u},
      {"duration past 64 bits",
       {R"({"passed":true,"duration_ms":18446744073709551616})"},
       true,
       kNoError,
       kElapsed},
      {"fractional duration",
       {R"({"passed":true,"duration_ms":123456.0})"},
       true,
       kNoError,
       kElapsed},
      {"exponent duration", {R"({"passed":true,"duration_ms":1e9})"}, true, kNoError, kElapsed},
      {"negative duration", {R"({"passed":true,"duration_ms":-5})"}, true, kNoError, kElapsed},
      {"text duration", {R"({"passed":true,"duration_ms":"12"})"}, true, kNoError, kElapsed},
      {"passed wins over the exit code",
       {R"({"passed":true,"error":"note"})", false, "", "x", 3},
       true,
       "note",
       kElapsed},
      {"number error is no error",
       {R"({"passed":false,"error":5,"duration_ms":9})"},
       false,
       kNoError,
       9},
      {"empty error text is kept",
       {R"({"passed":false,"error":""})", false, "", "", 1},
       false,
       "",
       kElapsed},
      {"passed as text", {R"({"passed":"true"})"}, false, kNoError, kElapsed},
      {"null answer", {"null"}, false, kNoError, kElapsed},
      {"number answer", {"5"}, false, kNoError, kElapsed},
      {"text answer", {R"("passed")"}, false, kNoError, kElapsed},
      {"array answer", {"[true]"}, false, kNoError, kElapsed},
      {"trimmed file", {"\xC2\xA0 \n{\"passed\":true}\r\n\xE2\x80\x83"}, true, kNoError, kElapsed},
      {"file wins over stdout",
       {R"({"passed":false})", false, R"({"passed":true})"},
       false,
       kNoError,
       kElapsed},
      {"stdout when the file is no JSON",
       {"not json", false, R"({"passed":true,"duration_ms":7})", "", 1},
       true,
       kNoError,
       7},
      {"stdout when there is no file",
       {std::nullopt, false, " {\"passed\":true}\n", "", 1},
       true,
       kNoError,
       kElapsed},
      {"invalid UTF-8 file, stdout decides",
       {"{\"passed\":true,\"e\":\"\xff\"}", false, R"({"passed":false,"error":"from stdout"})"},
       false,
       "from stdout",
       kElapsed},
      {"log lines before stdout JSON",
       {std::nullopt, false, "log\n{\"passed\":true}", "boom", 1},
       false,
       "boom",
       kElapsed},
      {"no answer, exit 0",
       {std::nullopt, false, "plain text", "noise", 0},
       true,
       kNoError,
       kElapsed},
      {"no answer, empty stderr", {std::nullopt, false, "text", "", 2}, false, "", kElapsed},
      {"no answer, stderr whole",
       {std::nullopt, false, "", " E boom\n", 2},
       false,
       " E boom\n",
       kElapsed},
      {"answer path is a folder",
       {std::nullopt, true, "", "bad \xff", 4},
       false,
       "bad \xEF\xBF\xBD",
       kElapsed},
      {"deeply nested file and stdout", {deep, false, deep, "", 0}, true, kNoError, kElapsed},
  };
  // A fresh project per case, so no cache entry or recorded call carries over from an earlier
  // case.
  for (const auto& c : cases) {
    Project project;
    project.python.answer(c.answer);
    const auto result = run_alone(project.env(), "tests/test_a.py", "test_a");
    expect_result(result, c.passed, c.error, c.duration, c.label);

    const auto calls = project.python.calls();
    ASSERT_EQ(calls.size(), 1u) << c.label;
    // The child learns where to write its answer from the argument after --out-json.
    const fs::path answer = argument_after(calls[0], "--out-json");
    // The answer file lies in the private temp folder and has the qlx_run_ prefix. It must be gone
    // after the run, even in the case where the path was made a folder.
    EXPECT_EQ(answer.parent_path(), private_temp_folder()) << c.label;
    EXPECT_TRUE(answer.filename().native().starts_with("qlx_run_")) << answer;
    EXPECT_FALSE(fs::exists(answer)) << c.label << ": answer file left behind";
    const auto entry = project.entry(project.test_file, "test_a");
    // Only a pass is stored, and always as the bare text {"passed":true}, whatever duration or
    // error note the answer held. A failure leaves no entry, which is read here as "<missing>".
    EXPECT_EQ(testing::read_bytes(entry), c.passed ? R"({"passed":true})" : "<missing>") << c.label;
  }
}

// The child gets the path text exactly as given, with no resolution against the root: relative,
// empty and absolute paths all pass through unchanged.
TEST(RunSingleTest, CompanionChildGetsThePathAsCollected) {
  Project project;
  // With a failing answer, none of the three runs can end in a cache hit, so all three reach the
  // fake.
  project.python.answer({R"({"passed":false})"});
  for (const std::string path : {"tests/test_a.py", "", "/elsewhere/test_x.py"}) {
    run_alone(project.env(), path, "test_a");
  }
  const auto calls = project.python.calls();
  ASSERT_EQ(calls.size(), 3u);
  // Every command starts with "-m", the module from the env, "run" and "--path".
  const std::vector<std::string> head = {"-m", "quarnelox_py", "run", "--path"};
  EXPECT_EQ(std::vector<std::string>(calls[0].begin(), calls[0].begin() + 4), head);
  EXPECT_EQ(argument_after(calls[0], "--path"), "tests/test_a.py");
  EXPECT_EQ(argument_after(calls[0], "--qual"), "test_a");
  EXPECT_EQ(argument_after(calls[1], "--path"), "");
  EXPECT_EQ(argument_after(calls[2], "--path"), "/elsewhere/test_x.py");
}

// In compatibility mode JSON output is ignored. Exit 0 passes. Otherwise the error is stderr kept
// whole; if stderr is blank, stdout is used; if both are blank, the fixed text "pytest failed" is
// used.
TEST(RunSingleTest, PytestRunsAreJudgedByExitCodeThenOutput) {
  const CompanionCase cases[] = {
      {"exit 0 with stderr", {std::nullopt, false, "", "warning", 0}, true, kNoError, kElapsed},
      {"stderr whole",
       {std::nullopt, false, "out", " E assert 0 \n", 1},
       false,
       " E assert 0 \n",
       kElapsed},
      {"blank stderr gives stdout",
       {std::nullopt, false, "1 failed\n", " \n\t", 1},
       false,
       "1 failed\n",
       kElapsed},
      {"both blank",
       {std::nullopt, false, "\n", "\xE2\x80\x83", 1},
       false,
       "pytest failed",
       kElapsed},
      {"a JSON answer means nothing",
       {std::nullopt, false, R"({"passed":true})", "", 1},
       false,
       R"({"passed":true})",
       kElapsed},
  };
  for (const auto& c : cases) {
    Project project;
    project.python.answer(c.answer);
    // The path does not reach the command, which carries only the qualname, but it still goes into
    // the cache key.
    const auto result = run_alone(project.env(true), "ignored.py", "test_a");
    expect_result(result, c.passed, c.error, c.duration, c.label);
    const auto calls = project.python.calls();
    ASSERT_EQ(calls.size(), 1u) << c.label;
    EXPECT_EQ(calls[0], (std::vector<std::string>{"-m", "pytest", "-q", "--rootdir=.", "test_a"}))
        << c.label;
    const auto entry = project.entry(project.root / "ignored.py", "test_a");
    // A pass is stored in this mode too, under root/ignored.py with the "none" digest, because
    // that file does not exist.
    EXPECT_EQ(fs::exists(entry), c.passed) << c.label;
  }
}

TEST(RunSingleTest, AChildThatCannotStartFailsWithoutCaching) {
  // Both modes are checked, since each uses its own error prefix.
  for (const bool compat : {false, true}) {
    Project project;
    RunEnv env = project.env(compat);
    // An interpreter path that does not exist makes the spawn fail before any child runs.
    env.interpreter = (project.scratch.path() / "no_such_python").native();
    const auto result = run_alone(env, "tests/test_a.py", "test_a");
    const std::string prefix = compat ? "Failed to run pytest: " : "Failed to run test: ";
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.error->starts_with(prefix)) << *result.error;
    EXPECT_GT(result.error->size(), prefix.size()) << "the start error is described";
    EXPECT_FALSE(result.passed);
    EXPECT_FALSE(result.cached);
    // When the child cannot start, not even the cache folder is created.
    EXPECT_FALSE(fs::exists(project.root / ".quarnelox_cache"));
  }
}

// A hit needs the entry's whole content to be JSON with "passed" set to boolean true. ASCII
// whitespace around it and extra fields are allowed. Truncation, invalid UTF-8, a non-object, or
// two leading non-ASCII bytes all miss, even though answer-file trimming accepts those same bytes.
TEST(RunSingleTest, PassCacheEntriesDecideHitOrMiss) {
  const struct {
    const char* content;
    bool hit;
  } cases[] = {
      {R"({"passed":true})", true},
      {R"({"passed":true,"note":1})", true},
      {" {\"passed\" : true}\n", true},
      {R"({"passed":false})", false},
      {R"({"passed":"true"})", false},
      {R"({"passed":1})", false},
      {R"({"other":true})", false},
      {"[true]", false},
      {"true", false},
      {"", false},
      {"{\"passed\":true", false},
      {"\xC2\xA0{\"passed\":true}", false},
      {"{\"passed\":true,\"x\":\"\xff\"}", false},
  };
  for (const auto& c : cases) {
    Project project;
    const auto entry = project.entry(project.test_file, "test_a");
    // The entry is planted before any run, at its path relative to scratch.
    project.scratch.write(fs::relative(entry, project.scratch.path()), c.content);
    // The fake answers with duration 5, so a miss shows as duration 5 with one call, and a hit
    // shows as duration 0 with no call.
    project.python.answer({R"({"passed":true,"duration_ms":5})"});
    const auto result = run_alone(project.env(), "tests/test_a.py", "test_a");
    if (c.hit) {
      EXPECT_EQ(result, (TestResult{"test_a", std::nullopt, 0, true, true})) << c.content;
      EXPECT_TRUE(project.python.calls().empty()) << c.content;
      // A hit leaves the planted content untouched, extra fields and whitespace included.
      EXPECT_EQ(testing::read_bytes(entry), c.content) << "a hit writes nothing";
    } else {
      EXPECT_EQ(result, (TestResult{"test_a", std::nullopt, 5, true, false})) << c.content;
      EXPECT_EQ(project.python.calls().size(), 1u) << c.content;
      // A miss runs the test and replaces the planted content with the bare pass text.
      EXPECT_EQ(testing::read_bytes(entry), R"({"passed":true})") << c.content;
    }
  }
}

TEST(RunSingleTest, PassCacheKeyFollowsFileContentPathNameAndFingerprint) {
  Project project;
  project.python.answer({R"({"passed":true})"});
  // Returns only whether the result came from the cache.
  const auto run = [&](const RunEnv& env, const std::string& path, const std::string& qual) {
    return run_alone(env, path, qual).cached;
  };
  EXPECT_FALSE(run(project.env(), "tests/test_a.py", "test_a"));
  EXPECT_TRUE(run(project.env(), "tests/test_a.py", "test_a"));
  // The absolute path resolves to the same text as root/tests/test_a.py, so it hits the same
  // entry.
  EXPECT_TRUE(run(project.env(), project.test_file.native(), "test_a")) << "same resolved path";
  // Paths are not normalized: the ".." stays in the resolved text and makes a new key.
  EXPECT_FALSE(run(project.env(), "tests/../tests/test_a.py", "test_a")) << "another path text";
  EXPECT_FALSE(run(project.env(), "tests/test_a.py", "test_b"));
  RunEnv other = project.env();
  other.fingerprint = std::string(64, 'e');
  EXPECT_FALSE(run(other, "tests/test_a.py", "test_a"));
  // Rewriting the test file changes its digest and so its key.
  project.scratch.write("project/tests/test_a.py", "def test_a():\n    assert True\n");
  EXPECT_FALSE(run(project.env(), "tests/test_a.py", "test_a")) << "content changed";
  project.scratch.write("project/helper.py", "changed = 1\n");
  // Only the test file's own digest is in the key, so a change to another project file keeps the
  // hit.
  EXPECT_TRUE(run(project.env(), "tests/test_a.py", "test_a")) << "other files do not count";
  // Five misses reach the fake: the first run, the ".." path, test_b, the other fingerprint and
  // the changed content.
  EXPECT_EQ(project.python.calls().size(), 5u);
}

// A worker shares one digest table among the tests of its chunk: each file is read once while
// it stays unchanged, and every key is the one that a test alone would have.
TEST(RunSingleTest, SharedDigestsGiveTheKeysOfTestsAlone) {
  Project project;
  project.python.answer({R"({"passed":true})"});
  // One table for every run, as a worker's chunk would share it.
  TestFileDigests digests;
  const auto run = [&](const std::string& path, const std::string& qual) {
    return run_single_test(project.env(), path, qual, digests).cached;
  };
  EXPECT_FALSE(run("tests/test_a.py", "test_a"));
  EXPECT_FALSE(run("tests/test_a.py", "test_b"));
  // A missing file still gets a table entry with no digest, and its pass is stored under "none".
  EXPECT_FALSE(run("tests/missing_test.py", "test_a"));
  // Each pass must land under the same key that entry() computes for a test run alone.
  for (const auto& [path, qual] : {std::pair{project.test_file, "test_a"},
                                   {project.test_file, "test_b"},
                                   {project.root / "tests/missing_test.py", "test_a"}}) {
    EXPECT_EQ(testing::read_bytes(project.entry(path, qual)), R"({"passed":true})") << qual;
  }
  // The table is keyed by the resolved path text, and it holds the digest the file really has.
  EXPECT_EQ(digests.at(project.test_file.native()).sha256, file_sha256_hex(project.test_file));
  EXPECT_EQ(digests.at((project.root / "tests/missing_test.py").native()).sha256, std::nullopt);

  // Rewriting the file changes its identity, so the kept digest is dropped and the new content is
  // hashed.
  project.scratch.write("project/tests/test_a.py", "def test_a():\n    assert True\n");
  EXPECT_FALSE(run("tests/test_a.py", "test_a"))
      << "a file written since it was read is read again";
  EXPECT_EQ(digests.at(project.test_file.native()).sha256, file_sha256_hex(project.test_file));
  // A fresh table finds the entry just stored, so the shared table and a lone test agree on the
  // key for the new content.
  EXPECT_TRUE(run_alone(project.env(), "tests/test_a.py", "test_a").cached)
      << "stored under the key of the new content";

  // Two names that read alike as text are two files, with a digest each.
  const std::string lossy = "tests/t\xEF\xBF\xBD.py";
  // Builds the expected entry for the path's lossy text with the digest of the given content, as
  // in the key.
  const auto entry_as = [&](const std::string& content) {
    const std::string key =
        (project.root / lossy).native() + "|test_a|" + sha256_hex(content) + "|" + kFingerprint;
    return project.root / ".quarnelox_cache" / "test_results" / (sha256_hex(key) + ".json");
  };
  // The two names differ in one invalid byte each, so they read alike as text while being separate
  // files.
  project.scratch.write("project/tests/t\xFF.py", "first");
  project.scratch.write("project/tests/t\xFE.py", "second");
  EXPECT_FALSE(run("tests/t\xFF.py", "test_a"));
  // If the first file's digest were reused for the second, only the entry for "first" would
  // appear.
  EXPECT_FALSE(run("tests/t\xFE.py", "test_a")) << "not the digest of the other file";
  EXPECT_TRUE(fs::exists(entry_as("first")));
  EXPECT_TRUE(fs::exists(entry_as("second")));
}

// A kept digest is planted with an identity: it makes the key only when that identity is, field
// for field, the file's own; otherwise the file is read again.
TEST(RunSingleTest, AKeptDigestServesOnlyWhileTheFileIsTheOneItWasTakenFrom) {
  const struct {
    const char* label;
    // Each alteration changes one field of the identity planted with the digest, or removes the
    // identity.
    std::function<void(std::optional<FileIdentity>&)> alter;
    bool kept_digest_used;
  } cases[] = {
      {"the same file", [](auto&) {}, true},
      {"another device", [](auto& id) { id->device += 1; }, false},
      {"another inode", [](auto& id) { id->inode += 1; }, false},
      {"another size", [](auto& id) { id->size += 1; }, false},
      {"another modification second", [](auto& id) { id->modified_seconds -= 1; }, false},
      {"another modification nanosecond", [](auto& id) { id->modified_nanoseconds ^= 1; }, false},
      {"another change second", [](auto& id) { id->changed_seconds -= 1; }, false},
      {"another change nanosecond", [](auto& id) { id->changed_nanoseconds ^= 1; }, false},
      {"nothing there when it was read", [](auto& id) { id.reset(); }, false},
  };
  for (const auto& c : cases) {
    Project project;
    project.python.answer({R"({"passed":true})"});
    // The identity is read from the real file and then altered per case, so only the altered field
    // differs.
    auto identity = file_identity(project.test_file);
    ASSERT_TRUE(identity);
    c.alter(identity);
    // The hash of a text unlike the file's content, so the entry that appears shows which digest
    // made the key.
    const std::string planted = sha256_hex("planted");
    TestFileDigests digests{{project.test_file.native(), {planted, identity}}};
    const auto result = run_single_test(project.env(), "tests/test_a.py", "test_a", digests);
    // Nothing is cached before the run, so every case passes through the child.
    EXPECT_TRUE(result.passed && !result.cached) << c.label;
    // An entry under the planted digest appears only when the planted identity matches the file in
    // every field.
    EXPECT_EQ(fs::exists(project.entry_for(project.test_file, "test_a", planted)),
              c.kept_digest_used)
        << c.label;
    // In every other case the file is read again and its pass is stored under the real digest.
    EXPECT_EQ(fs::exists(project.entry(project.test_file, "test_a")), !c.kept_digest_used)
        << c.label;
  }
}

// The child changes the test file while it runs: its pass is reported but stored under no key,
// neither the one of the content read before nor one of the content that may have run.
TEST(RunSingleTest, APassIsStoredOnlyWhenTheFileIsStillTheOneDigested) {
  const std::string passing = "def test_a():\n    pass\n";
  const struct {
    const char* label;
    std::string path;
    std::string meanwhile;  // run in the project root
  } cases[] = {
      {"written in place", "tests/test_a.py", "echo '# more' >> tests/test_a.py"},
      {"replaced by another file", "tests/test_a.py",
       "cp tests/test_a.py new.py && echo '# more' >> new.py && mv new.py tests/test_a.py"},
      {"a missing file made during the test", "tests/missing_test.py",
       "cp tests/test_a.py tests/missing_test.py"},
      {"a folder replaced by a file", "tests/sub",
       "rmdir tests/sub && cp tests/test_a.py tests/sub"},
  };
  for (const auto& c : cases) {
    Project project;
    // The tests/sub folder exists in every project so that the last case has a folder to replace.
    project.scratch.make_dir("project/tests/sub");
    // The sixth field is the shell command the fake runs in the project root while the test is
    // running.
    project.python.answer({R"({"passed":true})", false, "", "", 0, c.meanwhile});
    const auto first = run_alone(project.env(), c.path, "test_a");
    // The pass is reported with whatever duration was measured, and it is not cached.
    EXPECT_EQ(first, (TestResult{"test_a", std::nullopt, first.duration_ms, true, false}))
        << c.label;
    // This confirms the change really happened, so the missing entry comes from the identity check
    // after the run.
    EXPECT_TRUE(fs::is_regular_file(project.root / c.path)) << c.label << ": the change was made";
    // The results folder must not exist: no entry is stored, not even under the key of the content
    // read before.
    EXPECT_FALSE(fs::exists(project.results())) << c.label << ": nothing stored";

    // A run with no change stores the pass, and the run after it hits the cache.
    project.python.answer({R"({"passed":true})"});
    EXPECT_FALSE(run_alone(project.env(), c.path, "test_a").cached) << c.label;
    EXPECT_TRUE(fs::exists(project.entry(project.root / c.path, "test_a"))) << c.label;
    EXPECT_TRUE(run_alone(project.env(), c.path, "test_a").cached) << c.label;
    // Two calls per case: the changed run and the storing run. The third run is a hit.
    EXPECT_EQ(project.python.calls().size(), 2u) << c.label;
  }
}

TEST(RunSingleTest, UnreadableTestFilesRunAndCacheUnderNone) {
  Project project;
  project.python.answer({R"({"passed":true})"});
  const struct {
    std::string path;
    fs::path resolved;
  } cases[] = {
      {"tests/missing_test.py", project.root / "tests/missing_test.py"},
      {"", fs::path(project.root.native() + "/")},
      {"tests", project.root / "tests"},
  };
  // The empty path resolves to the root text with a trailing slash, and "tests" is a folder;
  // neither can be hashed.
  for (const auto& c : cases) {
    const auto first = run_alone(project.env(), c.path, "test_a");
    EXPECT_TRUE(first.passed && !first.cached) << c.path;
    // The pass is stored under the "none" digest, and the next run hits that entry.
    EXPECT_TRUE(fs::exists(project.entry(c.resolved, "test_a"))) << c.path;
    EXPECT_TRUE(run_alone(project.env(), c.path, "test_a").cached) << c.path;
  }
}

TEST(RunSingleTest, HugeAnswerIsJudgedWhole) {
  Project project;
  // 100 MiB of error text, to show the answer is read and parsed in full, with no cut at some
  // size.
  const std::string error(100 * 1024 * 1024, 'x');
  project.python.answer({R"({"passed":false,"error":")" + error + R"("})"});
  const auto result = run_alone(project.env(), "tests/test_a.py", "test_a");
  EXPECT_FALSE(result.passed);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->size(), error.size());
}

// A real interpreter with pytest, in compatibility mode.
TEST(RunSingleTest, RealPytestPassesAndFails) {
  // The test is skipped where that interpreter is missing, since it runs a real child.
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  TempFolder scratch;
  scratch.write("tests/test_real.py",
                "def test_ok():\n    assert 1 + 1 == 2\n\n"
                "def test_bad():\n    assert 1 + 1 == 3\n");
  // The last field turns on compatibility mode, so pytest runs and its exit code decides.
  const RunEnv env{"/usr/bin/python3", "quarnelox_py", scratch.path(),
                   kFingerprint,       std::nullopt,   true};
  // In this mode the qualname is the full pytest node id with the file path, because pytest
  // receives only the qualname.
  const auto ok = run_alone(env, "tests/test_real.py", "tests/test_real.py::test_ok");
  EXPECT_TRUE(ok.passed) << ok.error.value_or("");
  EXPECT_FALSE(ok.error);
  EXPECT_TRUE(run_alone(env, "tests/test_real.py", "tests/test_real.py::test_ok").cached);
  const auto bad = run_alone(env, "tests/test_real.py", "tests/test_real.py::test_bad");
  EXPECT_FALSE(bad.passed);
  ASSERT_TRUE(bad.error);
  // The failure text comes from pytest's output and contains the failed assertion.
  EXPECT_NE(bad.error->find("assert"), std::string::npos) << *bad.error;
  // Failures are not cached, so a rerun goes to pytest again.
  EXPECT_FALSE(run_alone(env, "tests/test_real.py", "tests/test_real.py::test_bad").cached);
}

// A real interpreter with the companion package from this source tree.
TEST(RunSingleTest, RealCompanionPassesAndFails) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  TempFolder scratch;
  scratch.write("tests/test_real.py",
                "def test_ok():\n    assert 1 + 1 == 2\n\n"
                "def test_bad():\n    assert 1 + 1 == 3\n");
  // The fifth field points the run at the python folder of the source tree, and the last field
  // keeps companion mode.
  const RunEnv env{"/usr/bin/python3",
                   "quarnelox_py",
                   scratch.path(),
                   kFingerprint,
                   std::string(QLX_SOURCE_DIR) + "/python",
                   false};
  // In companion mode the qualname is the bare test name, with the path passed separately.
  const auto ok = run_alone(env, "tests/test_real.py", "test_ok");
  EXPECT_TRUE(ok.passed) << ok.error.value_or("");
  EXPECT_FALSE(ok.cached);
  EXPECT_TRUE(run_alone(env, "tests/test_real.py", "test_ok").cached);
  const auto bad = run_alone(env, "tests/test_real.py", "test_bad");
  EXPECT_FALSE(bad.passed);
  ASSERT_TRUE(bad.error);
  EXPECT_NE(bad.error->find("assert"), std::string::npos) << *bad.error;
  EXPECT_FALSE(run_alone(env, "tests/test_real.py", "test_bad").cached);
}

}  // namespace
}  // namespace qlx

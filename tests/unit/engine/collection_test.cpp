// Collection through fake collectors: the errors, the items, the cache and its lookups; then a
// real pytest collection in compatibility mode.
#include "engine/collection.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/temp_dir.h"
#include "test_support/scripted_interpreter.h"
#include "test_support/temp_folder.h"

namespace qlx {
namespace {

namespace fs = std::filesystem;
using testing::argument_after;
using testing::FakeAnswer;
using testing::FakeInterpreter;
using testing::read_bytes;
using testing::TempFolder;

// The fingerprint is passed in RunEnv and is part of the cache hash, so a different fingerprint
// misses even when the files are unchanged.
const std::string kFingerprint(64, 'c');
const std::vector<std::string> kTestPaths = {"tests"};
// A stale pair whose hash never matches. Tests check that it is still there after a failure, which
// shows that failures store nothing.
constexpr const char* kStaleItems = R"({"items":["stale"]})";
constexpr const char* kStaleHash = "0";

// A project with one test file, a fake interpreter, and a stale cache pair.
struct Project {
  // scratch is declared first because members are initialized in declaration order, and python and
  // root are built from scratch.path().
  TempFolder scratch;
  FakeInterpreter python{scratch.path() / "fake"};
  fs::path root = scratch.path() / "project";
  fs::path cache = root / ".quarnelox_cache";

  Project() {
    scratch.write("project/tests/test_a.py", "def test_a():\n    pass\n");
    write_cache(kStaleItems, kStaleHash);
  }

  // compat switches collection from the companion module to pytest. The other fields name the
  // interpreter, the module, the project root and the fingerprint.
  RunEnv env(bool compat = false) const {
    return {python.program(), "quarnelox_py", root, kFingerprint, std::nullopt, compat};
  }
  // This is what files_hash.txt must hold after a store: a hash over the test paths, the test
  // files listed under the root, and the fingerprint.
  std::string hash() const {
    return test_files_fingerprint(kTestPaths, list_test_files(kTestPaths, root), kFingerprint);
  }
  void write_cache(std::string_view items, std::string_view hash) const {
    scratch.write("project/.quarnelox_cache/collected_tests.json", items);
    scratch.write("project/.quarnelox_cache/files_hash.txt", hash);
  }
  std::string items_file() const { return read_bytes(cache / "collected_tests.json"); }
  std::string hash_file() const { return read_bytes(cache / "files_hash.txt"); }
};

std::vector<Json> parsed_items(const std::string& text) {
  return Json::parse(text).get<std::vector<Json>>();
}

// For every failing answer the collector is called exactly once, with an answer path under the
// private temporary folder whose name starts with qlx_collect_. That file is gone afterwards, and
// the stale cache pair is left exactly as it was.
TEST(CollectTests, CompanionFailuresGiveTheirErrorsAndLeaveTheCache) {
  // 10000 nested arrays, deeper than the JSON reader accepts.
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  const struct {
    const char* label;
    FakeAnswer answer;
    std::string error;  // exact, or a prefix when it ends in "…"
  } cases[] = {
      {"stderr shown trimmed",
       {std::nullopt, false, "out", "\n boom \n", 1},
       "Collector failed; stderr: boom"},
      {"stdout when stderr is blank",
       {std::nullopt, false, " \xC2\xA0msg\n", " \t", 1},
       "Collector failed; stdout: msg"},
      {"both blank", {std::nullopt, false, "\n", "", 1}, "Collector failed"},
      {"a valid answer does not save a failed exit",
       {R"({"items":[]})", false, "", "", 3},
       "Collector failed"},
      {"invalid UTF-8 in stderr",
       {std::nullopt, false, "", "bad\xff", 2},
       "Collector failed; stderr: bad\xEF\xBF\xBD"},
      {"no answer file",
       {std::nullopt, false, R"({"items":[]})", "", 0},
       "collector did not produce out-json file: No such file or directory (os error 2)"},
      {"answer file is a folder",
       {std::nullopt, true, "", "", 0},
       "collector did not produce out-json file: Is a directory (os error 21)"},
      {"answer not UTF-8",
       {"{\"items\":[\"\xff\"]}"},
       "collector did not produce out-json file: stream did not contain valid UTF-8"},
      {"answer not JSON", {"{\"items\":"}, "Failed to parse collector out-json: …"},
      {"answer with trailing text", {"{} {}"}, "Failed to parse collector out-json: …"},
      {"answer nested too deep", {deep}, "Failed to parse collector out-json: …"},
  };
  for (const auto& c : cases) {
    Project project;
    project.python.answer(c.answer);
    const auto items = collect_tests(kTestPaths, project.env());
    ASSERT_FALSE(items) << c.label;
    // The trailing marker is removed by its own byte length, which can be more than one char, so
    // only the real prefix is compared.
    if (c.error.ends_with("…")) {
      const std::string prefix = c.error.substr(0, c.error.size() - std::string("…").size());
      EXPECT_TRUE(items.error().starts_with(prefix)) << c.label << ": " << items.error();
      // The message must carry a reason after the prefix, not the bare prefix.
      EXPECT_GT(items.error().size(), prefix.size()) << c.label;
    } else {
      EXPECT_EQ(items.error(), c.error) << c.label;
    }
    const auto calls = project.python.calls();
    ASSERT_EQ(calls.size(), 1u) << c.label;
    // The answer path is taken from the recorded arguments because it is generated anew for each
    // call.
    const fs::path answer = argument_after(calls[0], "--out-json");
    EXPECT_EQ(answer.parent_path(), private_temp_folder()) << c.label;
    EXPECT_TRUE(answer.filename().native().starts_with("qlx_collect_")) << answer;
    EXPECT_FALSE(fs::exists(answer)) << c.label << ": answer left behind";
    EXPECT_EQ(project.items_file(), kStaleItems) << c.label;
    EXPECT_EQ(project.hash_file(), kStaleHash) << c.label;
  }
}

// An interpreter that does not exist makes the start fail in both modes. Only the message prefix
// depends on the mode.
TEST(CollectTests, ChildrenThatCannotStartGiveStartErrors) {
  for (const bool compat : {false, true}) {
    Project project;
    RunEnv env = project.env(compat);
    env.interpreter = (project.scratch.path() / "no_such_python").native();
    const auto items = collect_tests(kTestPaths, env);
    ASSERT_FALSE(items);
    const std::string prefix =
        compat ? "Failed to run pytest collect: " : "Failed to run collector: ";
    EXPECT_TRUE(items.error().starts_with(prefix)) << items.error();
    EXPECT_GT(items.error().size(), prefix.size());
    EXPECT_EQ(project.items_file(), kStaleItems);
  }
}

// An answer's "items" member is taken when it is an array, and otherwise the result is empty.
// Other members are dropped. The store wraps the items back in {"items":...}. A second collection
// then hits the cache, so the fake still records only one call.
TEST(CollectTests, CompanionAnswersGiveTheirItemsWhichAreStored) {
  const struct {
    const char* answer;
    const char* items;  // as stored: compact, keys sorted
  } cases[] = {
      {R"({"items":[{"qualname":"test_a","path":"tests/test_a.py","x":[1]}],"other":1})",
       R"([{"path":"tests/test_a.py","qualname":"test_a","x":[1]}])"},
      {" \n{\"items\": [5, \"text\", null, [1], {\"path\": 3}]}\xE2\x80\x83",
       R"([5,"text",null,[1],{"path":3}])"},
      {R"({"items":[]})", "[]"},
      {R"({"other":[1]})", "[]"},
      {R"({"items":{"path":"a"}})", "[]"},
      {"[1,2]", "[]"},
      {"null", "[]"},
  };
  for (const auto& c : cases) {
    Project project;
    project.python.answer({c.answer});
    const auto items = collect_tests(kTestPaths, project.env());
    ASSERT_TRUE(items) << c.answer << ": " << items.error();
    EXPECT_EQ(*items, parsed_items(c.items)) << c.answer;
    EXPECT_EQ(project.items_file(), std::string(R"({"items":)") + c.items + "}") << c.answer;
    EXPECT_EQ(project.hash_file(), project.hash()) << c.answer;
    const auto again = collect_tests(kTestPaths, project.env());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *items) << c.answer;
    EXPECT_EQ(project.python.calls().size(), 1u) << c.answer << ": the second run is a hit";
  }
}

// The arguments are "-m", the module, "collect", the test paths in their given order, and
// "--out-json" followed by a generated path. That last path is copied from the call because it
// cannot be known beforehand.
TEST(CollectTests, CompanionChildGetsTheTestPathsUnchanged) {
  const struct {
    std::vector<std::string> paths;
    std::vector<std::string> between;
  } cases[] = {
      {{}, {}},
      {{"tests", "/abs/other", "tests/unit"}, {"tests", "/abs/other", "tests/unit"}},
  };
  for (const auto& c : cases) {
    Project project;
    project.python.answer({R"({"items":[]})"});
    ASSERT_TRUE(collect_tests(c.paths, project.env()));
    const auto calls = project.python.calls();
    ASSERT_EQ(calls.size(), 1u);
    std::vector<std::string> expected = {"-m", "quarnelox_py", "collect"};
    expected.insert(expected.end(), c.between.begin(), c.between.end());
    expected.push_back("--out-json");
    expected.push_back(calls[0].back());
    EXPECT_EQ(calls[0], expected);
  }
}

// In pytest mode each stdout line is trimmed, and the line is kept when the text before its first
// "::" ends in ".py". That text becomes the path, and the whole trimmed line becomes the qualname.
// Suffixes in another case, ".pyc", blank lines and summary lines are dropped, duplicates are
// kept, and stderr is ignored when the status is 0.
TEST(CollectTests, PytestOutputLinesBecomeItems) {
  Project project;
  project.python.answer({std::nullopt, false,
                         "tests/test_a.py::test_x\n"
                         "  tests/test_b.py::test_p[a::b]  \r\n"
                         "\n"
                         "tests/test_c.py\n"
                         " tests/test_d.py :: test_y\n"
                         "foo.PY::x\nfoo.pyc::y\nwarnings summary\n"
                         "tests/test_a.py::test_x\n"
                         "3 tests collected in 0.01s",
                         "noise on stderr", 0});
  const auto items = collect_tests({"tests", "tests/unit"}, project.env(true));
  ASSERT_TRUE(items) << items.error();
  const auto item = [](const char* path, const char* qualname) {
    return Json{{"kind", "pytest"}, {"path", path}, {"qualname", qualname}};
  };
  const std::vector<Json> expected = {
      item("tests/test_a.py", "tests/test_a.py::test_x"),
      item("tests/test_b.py", "tests/test_b.py::test_p[a::b]"),
      item("tests/test_c.py", "tests/test_c.py"),
      item("tests/test_d.py", "tests/test_d.py :: test_y"),
      item("tests/test_a.py", "tests/test_a.py::test_x"),
  };
  EXPECT_EQ(*items, expected);
  // The test paths follow the fixed pytest arguments in their given order.
  EXPECT_EQ(project.python.calls().at(0),
            (std::vector<std::string>{"-m", "pytest", "--collect-only", "--verbosity=-1",
                                      "--rootdir=.", "tests", "tests/unit"}));
  // The stored items list each item's keys in sorted order: kind, path, qualname.
  EXPECT_TRUE(project.items_file().starts_with(
      R"({"items":[{"kind":"pytest","path":"tests/test_a.py","qualname":"tests/test_a.py::test_x"},)"))
      << project.items_file();
}

// A non-zero status gives the whole stderr untrimmed, even when it is empty and stdout holds node
// ids. Status 0 with no node-id line is an error, and the trimmed stdout is appended only when it
// is not blank.
TEST(CollectTests, PytestFailuresGiveTheWholeStandardErrorOrTheUnreadOutput) {
  const struct {
    FakeAnswer answer;
    const char* error;
  } cases[] = {
      {{std::nullopt, false, "tests/test_a.py::t\n", "", 2}, "Pytest collect failed: "},
      {{std::nullopt, false, "", " E oops \n", 1}, "Pytest collect failed:  E oops \n"},
      // Status 0 means pytest collected tests: an output without a node id is not read as none.
      {{std::nullopt, false, "<Module tests/test_a.py>\n  <Function test_a>\n\n", "w", 0},
       "Pytest collect reported tests but printed no node id; stdout: <Module "
       "tests/test_a.py>\n  <Function test_a>"},
      {{std::nullopt, false, " \n", "", 0}, "Pytest collect reported tests but printed no node id"},
  };
  for (const auto& c : cases) {
    Project project;
    project.python.answer(c.answer);
    const auto items = collect_tests(kTestPaths, project.env(true));
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error(), c.error);
    EXPECT_EQ(project.items_file(), kStaleItems);
  }
}

// Status 5 is pytest's exit status for "no tests collected". Here it is a success, and the empty
// result is stored.
TEST(CollectTests, PytestStatusFiveIsAnEmptyCollectionThatIsStored) {
  Project project;
  project.python.answer({std::nullopt, false, "\nno tests collected in 0.01s\n", "", 5});
  const auto items = collect_tests(kTestPaths, project.env(true));
  ASSERT_TRUE(items) << items.error();
  EXPECT_TRUE(items->empty());
  EXPECT_EQ(project.items_file(), R"({"items":[]})");
  EXPECT_EQ(project.hash_file(), project.hash());
}

// Hit means the stored items are returned without a call. Miss means the child runs once and the
// pair is rewritten with the current hash. Invalid means an error, no call, and the damaged file
// stays, so the same error comes back on the next run.
TEST(CollectTests, CacheLookupsHitMissOrFailByTheStoredFiles) {
  enum Outcome { Hit, Miss, Invalid };
  const std::string cut = R"({"items":[{"path":"tests/test_a.py","qual)";
  const struct {
    const char* label;
    std::optional<std::string> items;  // absent: no file
    // A hash starting with "=" is the matching hash with the rest appended. "upper" is the
    // matching hash in upper case. Any other text is used as it stands.
    std::string hash;                  // "=" stands for the matching hash
    Outcome outcome;
    const char* hit_items;
  } cases[] = {
      {"match", R"({"items":[{"path":"p","qualname":"q"}]})", "=", Hit,
       R"([{"path":"p","qualname":"q"}])"},
      {"hash with line end and blanks", R"({"items":[1]})", "=\n  ", Hit, "[1]"},
      {"no items member", R"({"other":1})", "=", Hit, "[]"},
      {"items not an array", R"({"items":3})", "=", Hit, "[]"},
      {"uppercase hash", R"({"items":[1]})", "upper", Miss, nullptr},
      {"other hash", R"({"items":[1]})", "123", Miss, nullptr},
      {"no collection file", std::nullopt, "=", Miss, nullptr},
      {"collection not UTF-8", "{\"items\":[\"\xff\"]}", "=", Miss, nullptr},
      {"hash not UTF-8", R"({"items":[1]})", "=\xff", Miss, nullptr},
      {"collection not JSON", "not json", "=", Invalid, nullptr},
      {"collection cut in the middle", cut, "=", Invalid, nullptr},
      {"collection nested too deep", std::string(10000, '['), "=", Invalid, nullptr},
      {"collection with leading blank", " {\"items\":[]}", "=", Hit, "[]"},
  };
  for (const auto& c : cases) {
    Project project;
    fs::remove(project.cache / "collected_tests.json");
    std::string hash = project.hash();
    if (c.hash == "upper") {
      for (auto& ch : hash) ch = static_cast<char>(std::toupper(ch));
      // A hash made only of digits would be unchanged by toupper, and the case would then prove
      // nothing.
      ASSERT_NE(hash, project.hash()) << "the hash needs a letter";
    } else if (c.hash.starts_with("=")) {
      hash += c.hash.substr(1);
    } else {
      hash = c.hash;
    }
    // write_cache always writes both files, so a case without a collection file removes it
    // afterwards.
    project.write_cache(c.items.value_or(""), hash);
    if (!c.items) fs::remove(project.cache / "collected_tests.json");
    // The child's answer differs from every stored collection, so a miss shows in the items
    // returned.
    project.python.answer({R"({"items":["from the child"]})"});

    const auto items = collect_tests(kTestPaths, project.env());
    const auto calls = project.python.calls().size();
    switch (c.outcome) {
      case Hit:
        ASSERT_TRUE(items) << c.label << ": " << items.error();
        EXPECT_EQ(*items, parsed_items(c.hit_items)) << c.label;
        EXPECT_EQ(calls, 0u) << c.label;
        break;
      case Miss:
        ASSERT_TRUE(items) << c.label << ": " << items.error();
        EXPECT_EQ(*items, parsed_items(R"(["from the child"])")) << c.label;
        EXPECT_EQ(calls, 1u) << c.label;
        EXPECT_EQ(project.hash_file(), project.hash()) << c.label;
        break;
      case Invalid:
        ASSERT_FALSE(items) << c.label;
        EXPECT_TRUE(items.error().starts_with("Invalid cache: ")) << items.error();
        EXPECT_GT(items.error().size(), std::string("Invalid cache: ").size());
        EXPECT_EQ(collect_tests(kTestPaths, project.env()).error(), items.error())
            << "the damage stays";
        EXPECT_EQ(project.python.calls().size(), 0u) << c.label;
        EXPECT_EQ(project.items_file(), *c.items) << c.label;
        break;
    }
  }
}

// Neither conftest.py nor a file outside the test paths changes the hash. A new test file does,
// and so does a different fingerprint.
TEST(CollectTests, ChangingAListedFileCollectsAgainButOtherFilesDoNot) {
  Project project;
  project.python.answer({R"({"items":[]})"});
  ASSERT_TRUE(collect_tests(kTestPaths, project.env()));
  project.scratch.write("project/tests/conftest.py", "changed = 1\n");
  project.scratch.write("project/helper.py", "changed = 1\n");
  ASSERT_TRUE(collect_tests(kTestPaths, project.env()));
  EXPECT_EQ(project.python.calls().size(), 1u);
  project.scratch.write("project/tests/test_new.py", "def test_new(): pass\n");
  ASSERT_TRUE(collect_tests(kTestPaths, project.env()));
  EXPECT_EQ(project.python.calls().size(), 2u);
  RunEnv other = project.env();
  other.fingerprint = std::string(64, 'd');
  ASSERT_TRUE(collect_tests(kTestPaths, other));
  EXPECT_EQ(project.python.calls().size(), 3u);
}

// The collector runs while a file changes: its items are returned, but stored only when every
// listed file is still the one that was hashed; a file that is not listed does not count.
TEST(CollectTests, ACollectionIsStoredOnlyForTheFilesAsTheyWereHashed) {
  // Each meanwhile command runs as a shell command in the project root while the fake collector is
  // running, so it changes files after they were hashed.
  const struct {
    const char* label;
    std::string meanwhile;  // run in the project root
    bool stored;
  } cases[] = {
      {"a listed file written", "echo '# more' >> tests/test_a.py", false},
      {"a listed file replaced", "cp tests/test_a.py new.py && mv new.py tests/test_a.py", false},
      {"a listed file removed", "rm tests/test_a.py", false},
      {"a file that is not listed written", "echo '# more' >> tests/conftest.py", true},
  };
  for (const auto& c : cases) {
    Project project;
    project.scratch.write("project/tests/conftest.py", "");
    const std::string answer = R"({"items":["from the child"]})";
    // The sixth field of FakeAnswer is the command to run during the call.
    project.python.answer({answer, false, "", "", 0, c.meanwhile});
    const auto items = collect_tests(kTestPaths, project.env());
    ASSERT_TRUE(items) << c.label << ": " << items.error();
    EXPECT_EQ(*items, parsed_items(R"(["from the child"])")) << c.label;
    EXPECT_EQ(project.items_file(), c.stored ? answer : kStaleItems) << c.label;
    EXPECT_EQ(project.hash_file(), c.stored ? project.hash() : kStaleHash) << c.label;

    // Without a store, the next collection misses and stores, and the one after it hits: two calls
    // in all. With a store, both hit: one call in all.
    project.python.answer({answer});
    ASSERT_TRUE(collect_tests(kTestPaths, project.env()));
    ASSERT_TRUE(collect_tests(kTestPaths, project.env()));
    EXPECT_EQ(project.python.calls().size(), c.stored ? 1u : 2u) << c.label;
    EXPECT_EQ(project.hash_file(), project.hash()) << c.label;
  }
}

// Every row first misses and then hits. The same files reached by an absolute test path still
// miss, so the test paths themselves are part of the hash. Two different absent paths miss, and so
// do two empty files that differ only in name.
TEST(CollectTests, RenamedFilesAndOtherTestPathsCollectAgain) {
  Project project;
  project.scratch.write("project/empty/test_e1.py", "");
  project.scratch.write("project/empty/test_e2.py", "");
  project.python.answer({R"({"items":[]})"});
  const auto rename_test_file = [&] {
    fs::rename(project.root / "tests/test_a.py", project.root / "tests/test_b.py");
  };
  const struct {
    const char* label;
    std::vector<std::string> test_paths;
    std::function<void()> before;
  } runs[] = {
      {"first", kTestPaths, nullptr},
      {"the same files by another test path", {(project.root / "tests").native()}, nullptr},
      {"a listed file renamed", {(project.root / "tests").native()}, rename_test_file},
      {"absent files", {"missing"}, nullptr},
      {"other absent files", {"also_missing"}, nullptr},
      {"no test paths", {}, nullptr},
      {"an empty file", {"empty/test_e1.py"}, nullptr},
      {"another empty file", {"empty/test_e2.py"}, nullptr},
  };
  std::size_t expected_calls = 0;
  for (const auto& run : runs) {
    if (run.before) run.before();
    ASSERT_TRUE(collect_tests(run.test_paths, project.env())) << run.label;
    EXPECT_EQ(project.python.calls().size(), ++expected_calls) << run.label << ": a miss";
    ASSERT_TRUE(collect_tests(run.test_paths, project.env())) << run.label;
    EXPECT_EQ(project.python.calls().size(), expected_calls) << run.label << ": then a hit";
  }
}

// The answer is already compact, with its keys in sorted order (path before qualname) and no other
// member, so the stored file must equal it byte for byte.
TEST(CollectTests, AHundredThousandItemsRoundTripThroughTheCache) {
  Project project;
  std::string answer = R"({"items":[)";
  for (int i = 0; i < 100000; ++i) {
    if (i > 0) answer += ',';
    answer += R"({"path":"tests/test_a.py","qualname":"test_)" + std::to_string(i) + R"("})";
  }
  answer += "]}";
  project.python.answer({answer});
  const auto first = collect_tests(kTestPaths, project.env());
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->size(), 100000u);
  EXPECT_EQ(project.items_file(), answer);
  const auto again = collect_tests(kTestPaths, project.env());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(project.python.calls().size(), 1u);
}

// A real interpreter with pytest, in compatibility mode.
TEST(CollectTests, RealPytestCollection) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  TempFolder scratch;
  scratch.write("tests/test_real.py",
                "import pytest\n\n"
                "def test_ok():\n    pass\n\n"
                "@pytest.mark.parametrize('x', [1, 2])\n"
                "def test_p(x):\n    pass\n");
  // compat is true, so this runs pytest, which must be installed for /usr/bin/python3.
  const RunEnv env{"/usr/bin/python3", "quarnelox_py", scratch.path(),
                   kFingerprint,       std::nullopt,   true};
  const auto items = collect_tests({"tests"}, env);
  ASSERT_TRUE(items) << items.error();
  std::vector<std::string> qualnames;
  for (const auto& item : *items) {
    EXPECT_EQ(item["path"], "tests/test_real.py");
    EXPECT_EQ(item["kind"], "pytest");
    qualnames.push_back(item["qualname"].get<std::string>());
  }
  EXPECT_EQ(qualnames, (std::vector<std::string>{"tests/test_real.py::test_ok",
                                                 "tests/test_real.py::test_p[1]",
                                                 "tests/test_real.py::test_p[2]"}));
  // After a real collection, the stored hash equals the hash worked out directly from the same
  // test paths and files.
  EXPECT_EQ(
      read_bytes(scratch.path() / ".quarnelox_cache/files_hash.txt"),
      test_files_fingerprint({"tests"}, list_test_files({"tests"}, scratch.path()), kFingerprint));
}

// A real interpreter with the companion package from this source tree.
TEST(CollectTests, RealCompanionCollection) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  TempFolder scratch;
  scratch.write("tests/test_real.py", "def test_ok():\n    pass\n\ndef test_two():\n    pass\n");
  // With compat false the companion module collects, and its qualnames are bare function names
  // rather than pytest node ids.
  const RunEnv env{"/usr/bin/python3",
                   "quarnelox_py",
                   scratch.path(),
                   kFingerprint,
                   std::string(QLX_SOURCE_DIR) + "/python",
                   false};
  const auto items = collect_tests({"tests"}, env);
  ASSERT_TRUE(items) << items.error();
  std::vector<std::string> qualnames;
  for (const auto& item : *items) {
    EXPECT_EQ(item["path"], "tests/test_real.py");
    qualnames.push_back(item["qualname"].get<std::string>());
  }
  EXPECT_EQ(qualnames, (std::vector<std::string>{"test_ok", "test_two"}));
  // The second call returns the same items, read from the pair that the first call stored.
  EXPECT_EQ(collect_tests({"tests"}, env), items) << "the second collection is the cached one";
}

}  // namespace
}  // namespace qlx

// Listing test files under test paths, and the collection hash over the paths and contents.
#include "engine/test_file_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "platform/siphash.h"
#include "test_support/temp_folder.h"

namespace qlx {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// A project whose tests folder holds qualifying names, near misses, links and deep nesting.
struct Tree {
  TempFolder scratch;
  // The project root is the scratch folder itself.
  fs::path root = scratch.path();

  // The names cover qualifying files, near misses (case, suffix, conftest, bare "test") and a
  // folder named like a test file, holding a test-named file. One branch has ten levels of nesting
  // and another has eleven.
  Tree() {
    for (const char* name :
         {"tests/test_a.py", "tests/b_test.py", "tests/_test.py", "tests/test_.py",
          "tests/conftest.py", "tests/Test_c.py", "tests/test_d.PY", "tests/test.py",
          "tests/test_dir.py/test_inner.py", "tests/sub/test_e.py", "tests/sub/test_f.py",
          "tests/d1/d2/d3/d4/d5/d6/d7/d8/d9/test_level10.py",
          "tests/d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/test_level11.py", "other/test_o.py", "README.md"}) {
      // Each file holds a line with its own name, so no two contents are alike.
      scratch.write(name, std::string("# ") + name + "\n");
    }
    // Three links: one to a test file, one to a folder with a test file inside tests, and one to
    // tests beside it.
    fs::create_symlink(root / "tests/test_a.py", root / "tests/test_link.py");
    fs::create_symlink(root / "other", root / "tests/linked_dir");
    fs::create_symlink(root / "tests", root / "tests_link");
  }

  // The files a walk of a folder should give. test_link.py, linked_dir's file and test_level11.py
  // are left out, which shows that links are not followed during a walk and that depth is limited.
  // The test_dir.py folder is entered, not listed.
  std::vector<fs::path> under(const std::string& folder) const {
    std::vector<fs::path> files;
    for (const char* name :
         {"test_a.py", "b_test.py", "_test.py", "test_.py", "test_dir.py/test_inner.py",
          "sub/test_e.py", "sub/test_f.py", "d1/d2/d3/d4/d5/d6/d7/d8/d9/test_level10.py"}) {
      files.push_back(root / folder / name);
    }
    return files;
  }
};

// Sorting makes the comparison independent of the order in which the walk meets entries.
std::vector<fs::path> sorted(std::vector<fs::path> files) {
  std::sort(files.begin(), files.end());
  return files;
}

TEST(ListTestFiles, WalksFoldersTenLevelsDeepByTheNameRuleWithoutFollowingLinks) {
  Tree tree;
  // A relative test path is resolved against the root.
  EXPECT_EQ(sorted(list_test_files({"tests"}, tree.root)), sorted(tree.under("tests")));
  EXPECT_EQ(sorted(list_test_files({(tree.root / "tests").native()}, tree.root)),
            sorted(tree.under("tests")))
      << "an absolute test path is used as it is";
  EXPECT_EQ(sorted(list_test_files({"tests_link"}, tree.root)), sorted(tree.under("tests_link")))
      << "a test path that is a link to a folder is walked";
}

TEST(ListTestFiles, KeepsTestPathOrderRepeatsAndNamedFiles) {
  Tree tree;
  // In order: a named non-test file, a missing path, a subfolder, its parent folder, and a named
  // link.
  const auto files = list_test_files(
      {"README.md", "missing", "tests/sub", "tests", "tests/test_link.py"}, tree.root);
  // Four entries (README.md, the two sub files, the link) plus the whole tests walk. The sub files
  // appear twice, so repeats are kept.
  ASSERT_EQ(files.size(), 4 + tree.under("tests").size());
  EXPECT_EQ(files[0], tree.root / "README.md") << "a named file counts whatever its name";
  // The subfolder's two files may come in either order, but both come before the tests walk.
  EXPECT_EQ(sorted({files[1], files[2]}),
            sorted({tree.root / "tests/sub/test_e.py", tree.root / "tests/sub/test_f.py"}));
  // The tests walk sits between the subfolder's files and the named link.
  const std::vector<fs::path> walked(files.begin() + 3, files.end() - 1);
  EXPECT_EQ(sorted(walked), sorted(tree.under("tests")));
  EXPECT_EQ(files.back(), tree.root / "tests/test_link.py") << "a named link is followed";
  // Depth first: a folder's entries come right after it, before its later siblings.
  const auto e = std::find(walked.begin(), walked.end(), tree.root / "tests/sub/test_e.py");
  const auto f = std::find(walked.begin(), walked.end(), tree.root / "tests/sub/test_f.py");
  // Depth first: the two files of sub are next to each other in the walk.
  EXPECT_EQ(std::abs(e - f), 1);
}

TEST(ListTestFiles, NoTestPathsOrOnlyMissingOnesGiveNothing) {
  Tree tree;
  EXPECT_TRUE(list_test_files({}, tree.root).empty());
  // Missing test paths are skipped without adding anything.
  EXPECT_TRUE(list_test_files({"missing", "tests/missing_test.py"}, tree.root).empty());
}

// The hashed stream spelled out: the collection form, the test paths, then each file's path
// text and (when readable) its digest, then the fingerprint, each followed by 0xFF. Streams that
// hold no scratch path have the values CPython gives under PYTHONHASHSEED=0; the others are hashed
// here with SipHash-1-3, itself checked against CPython.
TEST(TestFilesFingerprint, HashesTestPathsThenEachFilesPathAndDigestThenTheFingerprint) {
  TempFolder scratch;
  const auto a = scratch.write("a/test_a.py", "def test_a():\n    pass\n");
  const auto b = scratch.write("test_b.py", "def test_b():\n    pass\n");
  const auto moved_a = scratch.write("elsewhere/renamed.py", "def test_a():\n    pass\n");
  const auto missing = scratch.path() / "missing_test.py";
  const auto folder = scratch.path() / "a";
  // The content digests of a.py and b.py, as each appears after its path in the hashed stream.
  const std::string digest_a = "3cbdb8d09bedf71d5ac400652a7b4eae9ae5d2012d02d7742767a96a538079fc";
  const std::string digest_b = "642b754ffc77e9382f17a41223691591d1de908a593a245196f0f91ea1966e11";
  // A fingerprint of 64 hex characters.
  const std::string fp = std::string("0123456789abcdef") + "0123456789abcdef" + "0123456789abcdef" +
                         "0123456789abcdef";
  // The path text and 0xFF, then the digest and 0xFF only for a readable file; a missing file or a
  // folder adds no digest.
  const auto listed = [](const fs::path& file, const std::string& digest = "") {
    return file.native() + "\xff" + (digest.empty() ? "" : digest + "\xff");
  };
  // SipHash-1-3 over the stream with the collection-form prefix. It is printed with "%llx", so
  // leading zeros drop and results can be shorter than 16 digits.
  const auto hashed = [](const std::string& stream) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%llx",
                  static_cast<unsigned long long>(siphash13("collection form 2\xff" + stream)));
    return std::string(digits);
  };
  const struct {
    std::vector<std::string> test_paths;
    std::vector<fs::path> files;
    std::string expected;
  } cases[] = {
      {{}, {}, "1699a7f54adac8e"},  // no leading zero
      {{"tests", "a/b"}, {}, "7e61935ee88e198c"},
      {{"t344"}, {}, "3d366c2bed6c9b"},
      {{}, {"/nonexistent/test_x.py"}, "6dd508c94a17ed7c"},
      {{}, {"/nonexistent/test_\xff.py"}, "8e0ce41623e6dfe3"},  // the path's lossy text
      {{"a"}, {a}, hashed("a\xff" + listed(a, digest_a) + fp + "\xff")},
      {{}, {moved_a}, hashed(listed(moved_a, digest_a) + fp + "\xff")},
      {{},
       {missing, a, folder},
       hashed(listed(missing) + listed(a, digest_a) + listed(folder) + fp + "\xff")},
      {{}, {b, a}, hashed(listed(b, digest_b) + listed(a, digest_a) + fp + "\xff")},
      {{}, {a, a}, hashed(listed(a, digest_a) + listed(a, digest_a) + fp + "\xff")},
  };
  // moved_a has a's content but another path, so its hash differs. {b, a} and {a, a} show that
  // order and repeats each change the stream.
  for (const auto& c : cases) {
    EXPECT_EQ(test_files_fingerprint(c.test_paths, c.files, fp), c.expected)
        << c.test_paths.size() << " test paths, " << c.files.size() << " files";
  }
  // With no paths and no files, the fingerprint alone still changes the result.
  EXPECT_EQ(test_files_fingerprint({}, {}, std::string(62, '0') + "83"), "85d7f34221fcab");
}

}  // namespace
}  // namespace qlx

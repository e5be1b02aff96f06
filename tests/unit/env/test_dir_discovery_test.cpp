// Tests of test-directory discovery: the name rule, the ignore list (above the root too), the
// depth limit, links, unreadable and missing folders, and the component-wise order.
#include "env/test_dir_discovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support/temp_folder.h"

namespace qlx {
namespace {

namespace fs = std::filesystem;
using qlx::testing::TempFolder;

// The found folders relative to `root`, "." for the root itself, in the order found.
std::vector<std::string> found_below(const fs::path& root, std::size_t depth = 5) {
  // lexically_relative turns the root itself into ".", the first entry when the root holds a test
  // file.
  std::vector<std::string> names;
  for (const auto& dir : discover_test_dirs(root, depth)) {
    names.push_back(dir.lexically_relative(root).native());
  }
  return names;
}

// Order compares path components one at a time, then their bytes. So a sorts before a-b as the
// shorter name, tests comes before tests2, and the two-byte é sorts after every ASCII name.
TEST(DiscoverTestDirs, FindsFoldersHoldingTestFilesInComponentOrder) {
  TempFolder temp;
  temp.write("test_top.py");
  temp.write("tests/test_a.py");
  temp.write("tests/test_a2.py");
  temp.write("tests/unit/test_b.py");
  temp.write("tests2/c_test.py");
  temp.write("a-b/test_x.py");
  temp.write("a/b/test_x.py");
  temp.write("\xC3\xA9t\xC3\xA9/test_x.py");
  temp.write("zz/test_x.py");
  // A text comparison would put "a-b" before "a/b" and "tests2" before "tests/unit".
  EXPECT_EQ(found_below(temp.path()),
            (std::vector<std::string>{".", "a/b", "a-b", "tests", "tests/unit", "tests2", "zz",
                                      "\xC3\xA9t\xC3\xA9"}));
  // The root's own entry is its full path, not a relative text.
  EXPECT_EQ(discover_test_dirs(temp.path(), 5).front(), temp.path());
}

TEST(DiscoverTestDirs, AppliesTheNameRuleToEveryKindOfEntry) {
  TempFolder temp;
  // Only names like test_*.py or *_test.py count, and case must match exactly. Test_a.py,
  // test_a.PY, test.py, tests.py and .pyc files do not count.
  for (const char* name : {"Test_a.py", "test_a.PY", "test.py", "tests.py", "test_a.pyc"}) {
    temp.write(std::string("none/") + name);
  }
  temp.write("prefix/test_.py");
  temp.write("suffix/a_test.py");
  temp.write("bare_suffix/_test.py");
  // The rule reads names only, so a folder named like a test file and a dangling link both make
  // their folder count. Even test_.py and _test.py match.
  temp.make_dir("holder/test_data.py");  // a folder with a test file's name
  temp.make_dir("links");
  fs::create_symlink(temp / "nowhere", temp / "links/test_dangling.py");
  temp.write("bad_name/test_\xFF.py");  // not valid UTF-8: never counts
  EXPECT_EQ(found_below(temp.path()),
            (std::vector<std::string>{"bare_suffix", "holder", "links", "prefix", "suffix"}));
}

TEST(DiscoverTestDirs, LeavesOutIgnoredComponentsAtAnyDepth) {
  TempFolder temp;
  for (const char* folder :
       {".git", ".venv", "venv", "env", "__pycache__", ".pytest_cache", ".mypy_cache",
        "node_modules/pkg", ".tox/py312", ".eggs", "pkg.egg-info", ".egg-info", ".coverage",
        ".hypothesis", ".quarnelox_cache", "src/lib/.venv/lib", "src/env", "src/\xFF.egg-info"}) {
    // An ignored name leaves out its whole subtree, including nested ones such as
    // src/lib/.venv/lib. The egg-info pattern also matches .egg-info and a name with an invalid
    // byte before it.
    temp.write(std::string(folder) + "/test_hidden.py");
  }
  // Matching is by bytes and case-sensitive, and only "*.egg-info" is a pattern.
  for (const char* folder : {".Venv", "ENV", "environment", "venv2", "egg-info", "x.egg-info2",
                             "\xFF"
                             "env"}) {
    // These near misses differ in case, length or suffix, so each one is searched.
    temp.write(std::string(folder) + "/test_seen.py");
  }
  EXPECT_EQ(
      found_below(temp.path()),
      (std::vector<std::string>{".Venv", "ENV", "egg-info", "environment", "venv2", "x.egg-info2",
                                "\xFF"
                                "env"}));
}

TEST(DiscoverTestDirs, ARootInsideAnIgnoredFolderFindsNothing) {
  TempFolder temp;
  for (const char* above : {"env", "venv", "node_modules", "a.egg-info"}) {
    const auto root = temp.make_dir(std::string(above) + "/project");
    temp.write(std::string(above) + "/project/tests/test_a.py");
    // An ignored component above the root, not only below it, keeps the whole search empty.
    EXPECT_EQ(discover_test_dirs(root, 5), std::vector<fs::path>{}) << above;
  }
}

TEST(DiscoverTestDirs, StopsAtTheDepthLimit) {
  TempFolder temp;
  temp.write("1/2/3/4/test_five_levels.py");
  temp.write("a/b/c/d/e/test_six_levels.py");
  // The root is level one and each folder below adds one. So 1/2/3/4 is level five: it is found
  // under a limit of 5 but not 4, and a limit of 0 finds not even the root.
  EXPECT_EQ(found_below(temp.path()), std::vector<std::string>{"1/2/3/4"});
  EXPECT_EQ(found_below(temp.path(), 4), std::vector<std::string>{});
  temp.write("test_root.py");
  EXPECT_EQ(found_below(temp.path(), 1), std::vector<std::string>{"."});
  EXPECT_EQ(found_below(temp.path(), 0), std::vector<std::string>{});
}

TEST(DiscoverTestDirs, FollowsNoLinkBelowTheRootButEntersALinkedRoot) {
  TempFolder temp;
  temp.write("elsewhere/test_far.py");
  temp.write("project/tests/test_a.py");
  fs::create_directory_symlink(temp / "elsewhere", temp / "project/linked");
  // The linked folder below the root is not entered, but a linked root is, and the results keep
  // the alias path.
  EXPECT_EQ(found_below(temp / "project"), std::vector<std::string>{"tests"});
  fs::create_directory_symlink(temp / "project", temp / "alias");
  EXPECT_EQ(discover_test_dirs(temp / "alias", 5), std::vector<fs::path>{temp / "alias/tests"});
}

TEST(DiscoverTestDirs, MissingRootsAndProjectsWithoutTestsGiveNothing) {
  TempFolder temp;
  temp.write("src/app.py");
  temp.write("README.md");
  EXPECT_EQ(discover_test_dirs(temp.path(), 5), std::vector<fs::path>{});
  EXPECT_EQ(discover_test_dirs(temp / "missing", 5), std::vector<fs::path>{});
}

TEST(DiscoverTestDirs, SkipsAFolderThatCannotBeReadAndSearchesTheRest) {
  if (qlx::testing::running_as_root()) GTEST_SKIP() << "permission bits do not stop root";
  TempFolder temp;
  temp.write("closed/test_hidden.py");
  temp.write("open/test_seen.py");
  // Permissions are restored before the check so the folder can be deleted with the rest of the
  // temporary tree.
  fs::permissions(temp / "closed", fs::perms::none);
  const auto found = found_below(temp.path());
  fs::permissions(temp / "closed", fs::perms::owner_all);
  EXPECT_EQ(found, std::vector<std::string>{"open"});
}

TEST(DiscoverTestDirs, AnEmptyRootIsTheWorkingDirectory) {
  TempFolder temp;
  temp.write("tests/test_a.py");
  const auto before = fs::current_path();
  fs::current_path(temp.path());
  const auto found = discover_test_dirs("", 5);
  fs::current_path(before);
  // An empty root searches the working directory, and each result gets a ./ prefix. The working
  // directory is restored before the check.
  EXPECT_EQ(found, std::vector<fs::path>{"./tests"});
}

}  // namespace
}  // namespace qlx

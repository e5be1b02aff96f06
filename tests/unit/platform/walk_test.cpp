// Tests of the directory walker: depth-first order, the depth limit, links, missing starts and
// folders that cannot be read.
#include "platform/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_support/temp_folder.h"

namespace qlx {
namespace {

namespace fs = std::filesystem;
using qlx::testing::TempFolder;

// Collects every entry in the order walk_tree hands it to the callback, with no folder filter.
std::vector<WalkEntry> walk(const fs::path& start, std::size_t max_depth) {
  std::vector<WalkEntry> entries;
  walk_tree(start, max_depth, [&](const WalkEntry& e) { entries.push_back(e); });
  return entries;
}

// Each entry's path below the start, with its depth, e.g. "a/b@2".
std::vector<std::string> relative_names(const std::vector<WalkEntry>& entries,
                                        const fs::path& start) {
  std::vector<std::string> names;
  for (const auto& e : entries) {
    names.push_back(e.path.lexically_relative(start).generic_string() + "@" +
                    std::to_string(e.depth));
  }
  // Sorting makes the comparison independent of the visit order, which the depth-first check below
  // tests on its own.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WalkTree, VisitsDepthFirstDownToTheLimit) {
  TempFolder temp;
  temp.write("a/x.py");
  temp.write("a/b/c/d.py");
  temp.write("e/f.py");
  temp.write("top.py");
  // With limit 2 the start is depth 0, top.py, a and e are depth 1 and their contents depth 2: a/b
  // is named at depth 2 but not entered, so a/b/c and d.py never appear.
  const auto entries = walk(temp.path(), 2);
  EXPECT_EQ(
      relative_names(entries, temp.path()),
      (std::vector<std::string>{".@0", "a/b@2", "a/x.py@2", "a@1", "e/f.py@2", "e@1", "top.py@1"}));
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].path, temp.path());
  EXPECT_TRUE(entries[0].is_directory);
  // Depth first: once the walk leaves a folder it never comes back into it.
  std::map<fs::path, std::size_t> last_seen;
  // last_seen maps each folder to the index of its latest entry, or of itself when it has none
  // yet; between two entries of the same folder every entry must lie inside that folder.
  last_seen[entries[0].path] = 0;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const auto parent = entries[i].path.parent_path();
    // A folder must come before anything inside it.
    ASSERT_TRUE(last_seen.count(parent)) << entries[i].path;
    for (std::size_t j = last_seen[parent] + 1; j < i; ++j) {
      const auto rel = entries[j].path.lexically_relative(parent);
      EXPECT_FALSE(rel.empty() || *rel.begin() == "..") << entries[j].path << " inside " << parent;
    }
    last_seen[parent] = i;
    last_seen[entries[i].path] = i;
  }
  for (const auto& e : entries) {
    if (e.path.filename() == "x.py") {
      EXPECT_TRUE(e.is_regular_file && !e.is_directory);
    }
  }
  // Limit 0 gives the start alone, without entering it.
  EXPECT_EQ(relative_names(walk(temp.path(), 0), temp.path()), std::vector<std::string>{".@0"});
}

TEST(WalkTree, VisitsAFolderTheFilterRefusesWithoutEnteringIt) {
  TempFolder temp;
  temp.write("keep/a.py");
  temp.write("skip/b.py");
  temp.write("keep/skip/c.py");
  temp.write("keep/deep/d.py");
  temp.write("top.py");
  fs::create_directory_symlink(temp / "keep", temp / "link");
  std::vector<WalkEntry> entries;
  std::vector<std::string> asked;
  walk_tree(
      temp.path(), 2, [&](const WalkEntry& e) { entries.push_back(e); },
      [&](const WalkEntry& folder) {
        asked.push_back(folder.path.lexically_relative(temp.path()).generic_string());
        return folder.path.filename() != "skip";
      });
  // The refused folder "skip" is still reported, but b.py below it is not; keep/skip sits at the
  // depth limit, so c.py is missing for that reason and not because of the filter.
  EXPECT_EQ(relative_names(entries, temp.path()),
            (std::vector<std::string>{".@0", "keep/a.py@2", "keep/deep@2", "keep/skip@2", "keep@1",
                                      "link@1", "skip@1", "top.py@1"}));
  // Only folders the walk could go into are asked about: no files, links, or folders at the
  // depth limit; the start is entered without asking.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"keep", "skip"}));
}

TEST(WalkTree, NamesLinksBelowTheStartWithoutEnteringThem) {
  TempFolder temp;
  temp.write("outside/inner/test_x.py");
  temp.make_dir("project");
  // One link points outside the project and the other back at the project itself; with limit 5
  // neither is followed, so only their names appear and the loop cannot recur.
  fs::create_directory_symlink(temp / "outside", temp / "project/linked");
  fs::create_symlink(temp / "project", temp / "project/loop");
  const auto entries = walk(temp / "project", 5);
  EXPECT_EQ(relative_names(entries, temp / "project"),
            (std::vector<std::string>{".@0", "linked@1", "loop@1"}));
  for (const auto& e : entries) {
    if (e.depth == 1) {
      // Links are reported as links and not as folders, even though both point at folders.
      EXPECT_TRUE(e.is_symlink && !e.is_directory) << e.path;
    }
  }
}

TEST(WalkTree, EntersAStartThatIsALinkToAFolderAndKeepsItsPath) {
  TempFolder temp;
  temp.write("real/test_a.py");
  fs::create_directory_symlink(temp / "real", temp / "alias");
  const auto entries = walk(temp / "alias", 5);
  ASSERT_EQ(entries.size(), 2u);
  // A start that is a link to a folder is entered and reported as both; the entry below keeps the
  // alias path instead of the resolved real one.
  EXPECT_TRUE(entries[0].is_symlink && entries[0].is_directory);
  EXPECT_EQ(entries[1].path, temp / "alias/test_a.py");
}

TEST(WalkTree, AMissingStartGivesNothingAndAFileStartGivesItself) {
  TempFolder temp;
  temp.write("file.py");
  // A missing start yields no entries at all.
  EXPECT_TRUE(walk(temp / "missing", 5).empty());
  const auto file = walk(temp / "file.py", 5);
  ASSERT_EQ(file.size(), 1u);
  EXPECT_TRUE(file[0].is_regular_file);
}

TEST(WalkTree, SkipsTheInsideOfAFolderThatCannotBeReadAndGoesOn) {
  // Permission bits do not stop the root user, so the closed folder would be read and the expected
  // list would be wrong.
  if (qlx::testing::running_as_root()) GTEST_SKIP() << "permission bits do not stop root";
  TempFolder temp;
  temp.write("closed/hidden.py");
  temp.write("open/seen.py");
  fs::permissions(temp / "closed", fs::perms::none);
  const auto names = relative_names(walk(temp.path(), 5), temp.path());
  // Permissions are restored right after the walk so that hidden.py can be deleted when the
  // temporary folder is cleaned up.
  fs::permissions(temp / "closed", fs::perms::owner_all);
  // The closed folder is still named at depth 1; only its inside is skipped, and the walk goes on
  // to open.
  EXPECT_EQ(names, (std::vector<std::string>{".@0", "closed@1", "open/seen.py@2", "open@1"}));
}

}  // namespace
}  // namespace qlx

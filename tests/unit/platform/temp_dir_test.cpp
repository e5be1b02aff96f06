// The private temporary folder: where it is made, its mode, and its removal at process end.
#include "platform/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "test_support/self_child.h"
#include "test_support/temp_folder.h"

namespace qlx {
namespace {

namespace fs = std::filesystem;
using testing::child_variable;
using testing::reported;
using testing::run_self_test;

// Run as a child: reports its folder and mode, leaves a file in it, and ends as asked.
TEST(PrivateTempFolderChild, ReportsAndEnds) {
  // Empty when the test binary runs normally; only a parent that sets QLX_TEMP_DIR_CHILD gets past
  // the skip.
  const std::string ending = child_variable("QLX_TEMP_DIR_CHILD");
  if (ending.empty()) GTEST_SKIP() << "runs only as a child of the tests below";
  const fs::path folder = private_temp_folder();
  // A file and a subfolder are left in the folder, so the parent's final check that the folder is
  // gone proves it was removed together with its contents.
  std::ofstream(folder / "left_behind.json") << "{}";
  fs::create_directories(folder / "sub");
  // Only the permission bits are kept and printed in octal; the parent expects "700", read, write
  // and search for the owner alone.
  const auto mode = fs::status(folder).permissions() & fs::perms::all;
  // same=1 shows that a second call returns the folder made by the first.
  std::printf("@@ folder=%s\n@@ mode=%o\n@@ same=%d\n", folder.c_str(), static_cast<unsigned>(mode),
              private_temp_folder() == folder ? 1 : 0);
  std::fflush(stdout);
  // Each ending has its own exit code so the parent can tell which one ran; "return" falls through
  // and the test ends normally with 0. quick_exit runs at_quick_exit handlers rather than atexit
  // ones, so this case checks removal on that path as well.
  if (ending == "exit") std::exit(7);
  if (ending == "quick_exit") std::quick_exit(9);
}

TEST(PrivateTempFolder, IsPrivateAndRemovedHoweverTheProcessEnds) {
  const struct {
    const char* ending;
    int status;
  } cases[] = {{"exit", 7}, {"quick_exit", 9}, {"return", 0}};
  for (const auto& c : cases) {
    // A fresh TMPDIR per case, so the folder's parent shows it was made under TMPDIR and not
    // elsewhere.
    testing::TempFolder tmp;
    const auto child = run_self_test("PrivateTempFolderChild.ReportsAndEnds",
                                     {{"QLX_TEMP_DIR_CHILD", c.ending}, {"TMPDIR", tmp.path()}});
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(child->exit_code, c.status) << c.ending << "\n" << child->out << child->err;
    const fs::path folder = reported(child->out, "folder");
    EXPECT_EQ(folder.parent_path(), tmp.path()) << c.ending;
    EXPECT_TRUE(folder.filename().native().starts_with("qlx-")) << folder;
    EXPECT_EQ(reported(child->out, "mode"), "700") << c.ending;
    EXPECT_EQ(reported(child->out, "same"), "1") << c.ending;
    EXPECT_FALSE(fs::exists(folder)) << c.ending << ": " << folder;
  }
}

TEST(PrivateTempFolder, FallsBackToTmpWhenTmpdirIsUnusable) {
  testing::TempFolder tmp;
  const auto not_a_folder = tmp.write("plain_file", "");
  // Two unusable values, a path naming a plain file and an empty string; each must fall back to
  // /tmp.
  for (const std::string& tmpdir : {not_a_folder.native(), std::string()}) {
    const auto child = run_self_test("PrivateTempFolderChild.ReportsAndEnds",
                                     {{"QLX_TEMP_DIR_CHILD", "return"}, {"TMPDIR", tmpdir}});
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(fs::path(reported(child->out, "folder")).parent_path(), "/tmp") << tmpdir;
  }
}

TEST(PrivateTempFolder, ARelativeTmpdirGivesAnAbsoluteFolder) {
  // The children that write answer files run in the project root, not in our working folder.
  testing::TempFolder tmp;
  fs::create_directory(tmp / "relative");
  // The binary runs itself here with tmp as its working folder, so the relative TMPDIR names
  // tmp/relative and the reported folder must come out resolved against it.
  const ChildCommand command{fs::read_symlink("/proc/self/exe").native(),
                             {"--gtest_filter=PrivateTempFolderChild.ReportsAndEnds"},
                             {{"QLX_TEMP_DIR_CHILD", "return"}, {"TMPDIR", "relative"}},
                             tmp.path()};
  const auto child = run_captured(command);
  ASSERT_TRUE(child) << child.error();
  const fs::path folder = reported(child->out, "folder");
  EXPECT_TRUE(folder.is_absolute()) << folder;
  EXPECT_EQ(folder.parent_path(), tmp / "relative");
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace qlx

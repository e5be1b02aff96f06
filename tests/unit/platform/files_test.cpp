// Tests of whole-file reads: exact bytes at every size around the read block, the UTF-8 check,
// and what is refused; the writability check of regular files; atomic writes beside links that
// another user planted.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/process_id.h"
#include "test_support/self_child.h"
#include "test_support/temp_folder.h"

namespace qlx {
namespace {

namespace fs = std::filesystem;
using qlx::testing::child_variable;
using qlx::testing::reported;
using qlx::testing::run_self_test;
using qlx::testing::running_as_root;
using qlx::testing::self_test_command;
using qlx::testing::TempFolder;

// `command` as a user without privileges runs it: as nobody (through setpriv) when this
// process is root, else unchanged.
ChildCommand unprivileged(ChildCommand command) {
  if (!running_as_root()) return command;
  command.args.insert(command.args.begin(),
                      {"--reuid=65534", "--regid=65534", "--clear-groups", "--", command.program});
  command.program = "setpriv";
  return command;
}

TEST(ReadFileBytes, GivesEveryByteWhateverTheSize) {
  TempFolder temp;
  for (const std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 3u * 65536u + 5u}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
      bytes[i] = static_cast<char>((i * 131 + i / 65536) % 256);
    const auto file = temp.write("f" + std::to_string(size), bytes);
    const auto read = read_file_bytes(file);
    ASSERT_TRUE(read) << size << ": " << read.error();
    EXPECT_EQ(*read, bytes) << size;
  }
}

// The system gives the size of /proc files as 0 and hands their content out a page or so at a
// time; all of it is read, not just the first read's worth.
TEST(ReadFileBytes, ReadsOnWhenTheSizeIsUnknown) {
  const std::filesystem::path cpuinfo = "/proc/cpuinfo";
  if (!std::filesystem::exists(cpuinfo)) GTEST_SKIP() << "no /proc/cpuinfo";
  const auto processors = [](const std::string& text) {
    std::size_t count = 0;
    for (auto at = text.find("processor\t"); at != std::string::npos;
         at = text.find("processor\t", at + 1)) {
      ++count;
    }
    return count;
  };
  const auto read = read_file_bytes(cpuinfo);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(processors(*read), processors(testing::read_text(cpuinfo)));
  EXPECT_TRUE(read->ends_with("\n"));
}

TEST(ReadFileText, RefusesInvalidUtf8AndWhatIsNoRegularFile) {
  TempFolder temp;
  EXPECT_EQ(read_file_text(temp.write("ok.txt", "caf\xC3\xA9\n")), "caf\xC3\xA9\n");
  EXPECT_FALSE(read_file_text(temp.write("bad.txt", "caf\xE9")));
  EXPECT_TRUE(read_file_bytes(temp / "bad.txt"));
  const auto fifo = temp / "fifo";
  const auto made = run_captured({"mkfifo", {fifo.native()}, {}, {}});
  ASSERT_TRUE(made && made->exit_code == 0);
  // A named pipe with no writer would block an ordinary open for ever.
  for (const auto& path : {temp / "missing", temp.path(), fifo}) {
    EXPECT_FALSE(read_file_bytes(path)) << path;
  }
}

// Run as a child by a user who may not write the files that the test below made.
TEST(IsUnwritableRegularFileChild, AnswersForAUserWhoMayNotWrite) {
  const fs::path folder = child_variable("QLX_UNWRITABLE_FOLDER");
  if (folder.empty()) GTEST_SKIP() << "runs only as a child of the test below";
  EXPECT_TRUE(is_unwritable_regular_file(folder / "read_only"));
  for (const auto& path : {folder / "writable", folder / "link", folder / "missing", folder}) {
    EXPECT_FALSE(is_unwritable_regular_file(path)) << path;
  }
  std::printf("@@ checked=yes\n");
}

TEST(IsUnwritableRegularFile, AsksTheEffectiveUserOfARegularFileItself) {
  TempFolder temp;
  const auto writable = temp.write("writable", "x");
  fs::permissions(writable, static_cast<fs::perms>(0666));
  const auto read_only = temp.write("read_only", "x");
  fs::permissions(read_only,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::create_symlink(read_only, temp / "link");
  const auto closed = temp.write("closed", "x");
  fs::permissions(closed, fs::perms::none);
  // Only a privileged user reads a file of mode 000, and such a user may write every file.
  const bool privileged = read_file_bytes(closed).has_value();
  EXPECT_EQ(is_unwritable_regular_file(read_only), !privileged);
  for (const auto& path : {writable, temp / "link", temp / "missing", temp.path()}) {
    EXPECT_FALSE(is_unwritable_regular_file(path)) << path;
  }
  if (!privileged) return;
  // A privileged user may write every file, so the answer for one who may not comes from a
  // child that runs as another user.
  const auto child = run_captured(
      unprivileged(self_test_command("IsUnwritableRegularFileChild.AnswersForAUserWhoMayNotWrite",
                                     {{"QLX_UNWRITABLE_FOLDER", temp.path().native()}})));
  if (!child) GTEST_SKIP() << "cannot run a child as another user: " << child.error();
  EXPECT_EQ(child->exit_code, 0) << child->out << child->err;
  EXPECT_EQ(reported(child->out, "checked"), "yes") << child->out << child->err;
}

// Run as a child, a fresh process: the names of its first temporary files are known to the
// planter in the folder (mode 0777, as a project folder that others may write).
TEST(WriteFileAtomicChild, WritesBesideLinksPlantedUnderTemporaryNames) {
  const fs::path folder = child_variable("QLX_PLANTED_FOLDER");
  if (folder.empty()) GTEST_SKIP() << "runs only as a child of the test below";
  const auto target = folder / ".qelox_report.json";
  std::vector<std::string> planted;
  for (int i = 0; i < 4; ++i) {
    // The names that a pid and a counter made: the pid and the counter are easy to guess.
    planted.push_back(target.filename().native() + ".tmp." + std::to_string(current_process_id()) +
                      "." + std::to_string(i));
    const auto link = run_captured(unprivileged(
        {"ln", {"-s", (folder / "victim").native(), (folder / planted.back()).native()}, {}, {}}));
    ASSERT_TRUE(link && link->exit_code == 0) << (link ? link->err : link.error());
  }
  for (const char* content : {"first", "second"}) {
    ASSERT_TRUE(write_file_atomic(target, content)) << content;
    EXPECT_EQ(testing::read_text(target), content);
  }
  EXPECT_EQ(testing::read_text(folder / "victim"), "untouched");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
  // 0666 less the umask, as for a file that an ordinary open creates.
  EXPECT_EQ(fs::status(target).permissions(), fs::status(folder / "victim").permissions());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  planted.insert(planted.begin(), {".qelox_report.json"});
  planted.push_back("victim");
  EXPECT_EQ(left, planted) << "the links stay, and no temporary file is left";
  std::printf("@@ checked=yes\n");
}

TEST(WriteFileAtomic, NeverOpensWhatAnotherUserPlantedUnderItsTemporaryName) {
  TempFolder temp;
  fs::permissions(temp.path(), fs::perms::all);
  temp.write("victim", "untouched");
  const auto child =
      run_self_test("WriteFileAtomicChild.WritesBesideLinksPlantedUnderTemporaryNames",
                    {{"QLX_PLANTED_FOLDER", temp.path().native()}});
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(child->exit_code, 0) << child->out << child->err;
  EXPECT_EQ(reported(child->out, "checked"), "yes") << child->out << child->err;
}

}  // namespace
}  // namespace qlx

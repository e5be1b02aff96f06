// Tests of whole-file reads: exact bytes at every size around the read block, the UTF-8 check,
// and what is refused; the writability check of regular files.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/process.h"
#include "test_support/temp_folder.h"

namespace qlx {
namespace {

using qlx::testing::TempFolder;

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

TEST(IsUnwritableRegularFile, AsksTheEffectiveUserOfARegularFileItself) {
  namespace fs = std::filesystem;
  TempFolder temp;
  const auto writable = temp.write("writable", "x");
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
}

}  // namespace
}  // namespace qlx

// Tests of the lock-file digest: candidate order, what counts as a regular file, and files
// that cannot be read.
#include "env/lock_file_digest.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/digest.h"
#include "platform/process.h"
#include "test_support/temp_folder.h"

namespace qlx {
namespace {

namespace fs = std::filesystem;
using qlx::testing::TempFolder;

TEST(LockFileDigest, DigestsOnlyTheFirstCandidateThatIsARegularFile) {
  TempFolder temp;
  EXPECT_EQ(lock_file_digest(temp.path()), "none");
  temp.write("requirements-dev.txt", "dev");
  EXPECT_EQ(lock_file_digest(temp.path()), sha256_hex("dev"));
  temp.write("requirements.txt", "req");
  EXPECT_EQ(lock_file_digest(temp.path()), sha256_hex("req"));
  temp.write("uv.lock", "uv");
  EXPECT_EQ(lock_file_digest(temp.path()), sha256_hex("uv"));
  temp.make_dir("poetry.lock");  // a folder of that name is skipped
  EXPECT_EQ(lock_file_digest(temp.path()), sha256_hex("uv"));
  fs::remove(temp / "poetry.lock");
  temp.write("poetry.lock", "");
  EXPECT_EQ(lock_file_digest(temp.path()), sha256_hex(""));  // empty, not "none"
}

TEST(LockFileDigest, FollowsLinksAndSkipsDanglingOnes) {
  TempFolder temp;
  temp.write("uv.lock", "uv");
  fs::create_symlink(temp / "nowhere", temp / "poetry.lock");
  EXPECT_EQ(lock_file_digest(temp.path()), sha256_hex("uv"));
  fs::remove(temp / "poetry.lock");
  temp.write("shared/poetry.lock", "poetry");
  fs::create_symlink(temp / "shared/poetry.lock", temp / "poetry.lock");
  EXPECT_EQ(lock_file_digest(temp.path()), sha256_hex("poetry"));
}

TEST(LockFileDigest, AFirstCandidateThatCannotBeReadGivesNone) {
  TempFolder temp;
  temp.write("uv.lock", "uv");
  // A named pipe is a regular file to the status test but cannot be read as one.
  const auto made = run_captured({"mkfifo", {(temp / "poetry.lock").native()}, {}, {}});
  ASSERT_TRUE(made && made->exit_code == 0);
  EXPECT_EQ(lock_file_digest(temp.path()), "none");
}

}  // namespace
}  // namespace qlx

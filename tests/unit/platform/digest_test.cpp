// Tests of the SHA-256 helpers: known digests, files read in blocks, unreadable files, and the
// identity of what was read.
#include "platform/digest.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_identity.h"
#include "platform/process.h"
#include "test_support/temp_folder.h"

namespace qlx {
namespace {

using qlx::testing::TempFolder;

TEST(Sha256Hex, GivesTheStandardDigestsInLowercaseHex) {
  struct Case {
    std::string in, digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.in), c.digest) << c.in.size();
}

TEST(FileSha256Hex, EqualsTheDigestOfTheBytesWhateverTheSize) {
  TempFolder temp;
  for (const std::size_t size : {0u, 1u, 8191u, 8192u, 8193u, 3u * 8192u + 17u, 1u << 20}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 8192) % 256);
    const auto file = temp.write("f" + std::to_string(size), bytes);
    EXPECT_EQ(file_sha256_hex(file), sha256_hex(bytes)) << size;
  }
}

TEST(FileSha256Hex, IsAbsentForWhatCannotBeReadAsAFile) {
  TempFolder temp;
  std::filesystem::create_symlink(temp / "nowhere", temp / "dangling");
  const auto fifo = temp / "fifo";
  const auto made = run_captured({"mkfifo", {fifo.native()}, {}, {}});
  ASSERT_TRUE(made && made->exit_code == 0);
  // A named pipe with no writer would block an ordinary open for ever.
  for (const auto& path : {temp / "missing", temp.path(), temp / "dangling", fifo}) {
    EXPECT_EQ(file_sha256_hex(path), std::nullopt) << path;
  }
}

// The identity that comes with a digest is the one of what was read, the same that a later look
// at the unchanged path gives; for what cannot be read, the one of what the path names.
TEST(FileSha256WithIdentity, PairsTheDigestWithWhatWasRead) {
  TempFolder temp;
  const auto file = temp.write("f", std::string(20000, 'x'));
  std::filesystem::create_symlink(file, temp / "link");
  std::filesystem::create_symlink(temp / "nowhere", temp / "dangling");
  const auto fifo = temp / "fifo";
  const auto made = run_captured({"mkfifo", {fifo.native()}, {}, {}});
  ASSERT_TRUE(made && made->exit_code == 0);
  const struct {
    std::filesystem::path path;
    bool readable;
    bool named;
  } cases[] = {
      {file, true, true},  {temp / "link", true, true},      {temp.path(), false, true},
      {fifo, false, true}, {temp / "missing", false, false}, {temp / "dangling", false, false},
  };
  for (const auto& c : cases) {
    const auto digest = file_sha256_with_identity(c.path);
    EXPECT_EQ(digest.sha256, file_sha256_hex(c.path)) << c.path;
    EXPECT_EQ(digest.sha256.has_value(), c.readable) << c.path;
    EXPECT_EQ(digest.identity.has_value(), c.named) << c.path;
    EXPECT_EQ(digest.identity, file_identity(c.path)) << c.path << ": a look gives the same";
  }
  const auto read = file_sha256_with_identity(file).identity;
  temp.write("f", std::string(20001, 'x'));
  EXPECT_NE(file_identity(file), read) << "written";
  const auto written = file_identity(file);
  temp.write("g", std::string(20001, 'x'));
  std::filesystem::rename(temp / "g", file);
  EXPECT_NE(file_identity(file), written) << "replaced by a file of the same size and content";
}

}  // namespace
}  // namespace qlx

// The SHA-256 of a file's content, read in blocks, and with the identity of what was read.
#include "platform/digest.h"
#include "platform/digest_stream.h"
#include "platform/regular_file.h"

namespace qlx {
namespace {

// The SHA-256 of what is left to read of `file`; nothing when a read fails.
std::optional<std::string> sha256_of_rest(const RegularFile& file) {
  Sha256Stream digest;
  char buffer[8192];
  for (;;) {
    const auto n = read_some(file, buffer, sizeof buffer);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    digest.update(std::string_view(buffer, *n));
  }
  return digest.hex();
}

FileDigest digest_with_identity(const RegularFile& file) {
  return {sha256_of_rest(file), file.identity_at_open()};
}

}  // namespace

std::optional<std::string> file_sha256_hex(const std::filesystem::path& path) {
  const auto file = open_regular_file(path);
  if (!file) return std::nullopt;
  return sha256_of_rest(*file);
}

FileDigest file_sha256_with_identity(const std::filesystem::path& path) {
  if (const auto file = open_regular_file(path)) return digest_with_identity(*file);
  // Nothing could be read: the identity is what the path names now. A file that took the name
  // between the failed open and that look is opened now and read, so what could not be read is
  // never paired with a file that could.
  const auto seen = file_identity(path);
  if (const auto file = open_regular_file(path)) return digest_with_identity(*file);
  return {std::nullopt, seen};
}

}  // namespace qlx

// SHA-256 digests as 64 lowercase hexadecimal characters.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_identity.h"

namespace qlx {

/// The SHA-256 of `bytes` in lowercase hexadecimal.
std::string sha256_hex(std::string_view bytes);

/// The SHA-256 of the whole file at `path`, read in blocks of 8192 bytes; nothing when the
/// file cannot be opened or a read fails.
std::optional<std::string> file_sha256_hex(const std::filesystem::path& path);

/// A file's SHA-256 together with what the file was when it was read.
struct FileDigest {
  /// As `file_sha256_hex` gives it: nothing when the file cannot be opened or a read fails.
  std::optional<std::string> sha256;
  /// What was read, taken on the open file before its first read; for a path that opens as no
  /// regular file, what it named while it could not be opened (nothing when it named nothing).
  std::optional<FileIdentity> identity;
};

/// The SHA-256 of the file at `path` as `file_sha256_hex` reads it, with the identity of what
/// was read: while `file_identity(path)` still equals it, the path names the content digested
/// (or, without a digest, still what could not be read).
FileDigest file_sha256_with_identity(const std::filesystem::path& path);

}  // namespace qlx

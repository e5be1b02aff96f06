// Reading regular files only: a named pipe, a device or a socket that carries a file's name
// must neither stall the reader nor feed it without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include <tl/expected.hpp>

#include "platform/file_identity.h"

namespace qlx {

/// A regular file open for reading, with what it was when it was opened; closed when the
/// object goes.
class RegularFile {
 public:
  explicit RegularFile(int descriptor) : descriptor_(descriptor) {}
  ~RegularFile();
  RegularFile(RegularFile&& other) noexcept
      : descriptor_(other.descriptor_), identity_at_open_(other.identity_at_open_) {
    other.descriptor_ = -1;
  }
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  RegularFile& operator=(RegularFile&&) = delete;
  int descriptor() const { return descriptor_; }
  /// The size in bytes that the system gave for the file at its open (0 for files whose size
  /// the system does not know, such as those of /proc).
  std::uint64_t size_at_open() const { return identity_at_open_.size; }
  /// What the open file was before anything was read from it, taken on its descriptor.
  const FileIdentity& identity_at_open() const { return identity_at_open_; }
  void set_identity_at_open(const FileIdentity& identity) { identity_at_open_ = identity; }

 private:
  int descriptor_;
  FileIdentity identity_at_open_;
};

/// Opens `path` (links followed) for reading without waiting on it, and keeps it only when it
/// is a regular file: a folder gives "is a directory", anything else that is not a regular file
/// "invalid argument"; a failed open gives its own error.
tl::expected<RegularFile, std::error_code> open_regular_file(const std::filesystem::path& path);

/// Reads up to `size` bytes of `file` into `buffer`: how many were read, 0 at the end.
tl::expected<std::size_t, std::error_code> read_some(const RegularFile& file, char* buffer,
                                                     std::size_t size);

}  // namespace qlx

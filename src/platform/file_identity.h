// What a file is at one moment: enough to tell later, with one look, whether the path still
// names that file with the content it had, without reading it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace qlx {

/// A file's device, inode, size, and modification and status-change times to the nanosecond.
/// Writing to a file or replacing it changes at least one of them, to the resolution of the
/// file system's clock.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;
  std::int64_t changed_seconds = 0;
  std::int64_t changed_nanoseconds = 0;

  bool operator==(const FileIdentity&) const = default;
};

/// What `path` names now (links followed), from one look at its status; nothing when the
/// status cannot be had (no such file, a dangling link, a folder on the way that is not one).
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

}  // namespace qlx

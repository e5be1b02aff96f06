// File identities from stat records.
#include "platform/file_identity_posix.h"

namespace qlx {

// Widens device, inode and size to 64 bits and copies the time fields as they are, so two records
// of one unchanged file give equal identities.
FileIdentity identity_of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev),
          static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::uint64_t>(status.st_size),
          status.st_mtim.tv_sec,
          status.st_mtim.tv_nsec,
          status.st_ctim.tv_sec,
          status.st_ctim.tv_nsec};
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat status;
  // stat follows links, so a link gives its target's identity; any failure gives nothing, whatever
  // errno says.
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return identity_of(status);
}

}  // namespace qlx

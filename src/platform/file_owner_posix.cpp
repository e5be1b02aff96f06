// A file's owner from its status: stat for a path, fstat for an open file.
#include "platform/file_owner.h"

#include <sys/stat.h>

#include "platform/regular_file.h"

namespace qlx {

std::optional<std::uint32_t> file_owner(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(st.st_uid);
}

std::optional<std::uint32_t> file_owner(const RegularFile& file) {
  struct stat st;
  if (::fstat(file.descriptor(), &st) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(st.st_uid);
}

}  // namespace qlx

// A file's owner from its status: stat for a path, lstat for the entry itself, fstat for an open
// file.
#include "platform/file_owner.h"

#include <sys/stat.h>

#include "platform/regular_file.h"

namespace qlx {
namespace {

// The owner in `st`, which a status call that returned `result` has filled.
std::optional<std::uint32_t> owner_in(int result, const struct stat& st) {
  if (result != 0) return std::nullopt;
  return static_cast<std::uint32_t>(st.st_uid);
}

}  // namespace

std::optional<std::uint32_t> file_owner(const std::filesystem::path& path) {
  struct stat st;
  return owner_in(::stat(path.c_str(), &st), st);
}

std::optional<std::uint32_t> entry_owner(const std::filesystem::path& path) {
  struct stat st;
  return owner_in(::lstat(path.c_str(), &st), st);
}

std::optional<std::uint32_t> file_owner(const RegularFile& file) {
  struct stat st;
  return owner_in(::fstat(file.descriptor(), &st), st);
}

}  // namespace qlx

// Regular files read through plain POSIX descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/descriptor_posix.h"
#include "platform/file_identity_posix.h"
#include "platform/regular_file.h"

namespace qlx {

RegularFile::~RegularFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

tl::expected<RegularFile, std::error_code> open_regular_file(const std::filesystem::path& path) {
  // Without O_NONBLOCK the open of a named pipe would wait for a writer; the kind is then taken
  // from the open descriptor, so nothing can be swapped in between.
  RegularFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.descriptor() < 0) return tl::unexpected(last_error());
  struct stat st;
  if (::fstat(file.descriptor(), &st) != 0) return tl::unexpected(last_error());
  if (S_ISDIR(st.st_mode)) return tl::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(st.st_mode)) {
    return tl::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  file.set_identity_at_open(identity_of(st));
  return file;
}

tl::expected<std::size_t, std::error_code> read_some(const RegularFile& file, char* buffer,
                                                     std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(file.descriptor(), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return tl::unexpected(last_error());
  }
}

}  // namespace qlx

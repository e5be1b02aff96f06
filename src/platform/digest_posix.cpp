// The SHA-256 of a file's content, read with plain POSIX descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/digest.h"
#include "platform/digest_stream.h"

namespace qlx {
namespace {

class ReadFd {
 public:
  explicit ReadFd(const char* path) : fd_(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~ReadFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadFd(const ReadFd&) = delete;
  ReadFd& operator=(const ReadFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<std::string> file_sha256_hex(const std::filesystem::path& path) {
  // Opening without blocking and taking only regular files keeps a pipe or a device that
  // carries a file's name from stalling the caller or feeding it without end.
  ReadFd file(path.c_str());
  if (file.get() < 0) return std::nullopt;
  struct stat st;
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  Sha256Stream digest;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    digest.update(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  return digest.hex();
}

}  // namespace qlx

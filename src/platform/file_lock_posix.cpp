// Advisory locks on flock, which belongs to the open file: two opens of one file conflict even
// inside one process, and the lock goes away with the process.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "platform/files.h"

namespace qlx {
namespace {

// Wraps an errno value as a LockError whose text is the system message with its code.
tl::unexpected<LockError> failed(LockFailure failure, int code) {
  return tl::unexpected(
      LockError{failure, os_error_text(std::error_code(code, std::generic_category()))});
}

}  // namespace

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

// Closes the descriptor this object holds before taking the other's; the self check keeps a
// self-move from closing the descriptor it keeps.
FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(handle_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (handle_ >= 0) ::close(handle_);
}

tl::expected<FileLock, LockError> lock_file(const std::filesystem::path& path, LockMode mode,
                                            std::chrono::milliseconds patience) {
  // O_NOFOLLOW refuses a link as the last component; O_CREAT makes an empty file, mode 0644 less
  // the umask.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return failed(LockFailure::CannotOpen, errno);
  // Owned at once, so each failure below closes the descriptor.
  FileLock lock(fd);
  // LOCK_NB makes each try return at once, so the loop keeps its own deadline.
  const int operation = (mode == LockMode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (::flock(fd, operation) == 0) return lock;
    if (errno != EWOULDBLOCK && errno != EINTR) return failed(LockFailure::NotTaken, errno);
    // Checked after a failed try, so a zero patience still makes one try.
    if (std::chrono::steady_clock::now() >= deadline) {
      return tl::unexpected(LockError{LockFailure::NotTaken, "timed out waiting for a lock"});
    }
    std::this_thread::sleep_for(pause);
    // Waits 200, 400, 800 µs and so on, doubling until capped at 10 ms.
    pause = std::min(pause * 2, std::chrono::microseconds(10000));
  }
}

}  // namespace qlx

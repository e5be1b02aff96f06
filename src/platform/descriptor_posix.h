// For the POSIX implementations of the platform services: an open descriptor owned by one
// object, and the error that the last failed system call left.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace qlx {

/// The error that the last failed system call left in errno.
inline std::error_code last_error() {
  return std::error_code(errno, std::generic_category());
}

/// A descriptor (or -1, none) that is closed when the object goes or is reset.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  /// Closes the descriptor now, if there is one.
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  /// The descriptor, no longer owned: the caller closes it (to see what the close says).
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

}  // namespace qlx
